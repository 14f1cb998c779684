// Where an address the web engine is asked to show goes. Only the interface itself ever loads in
// the window; web, telephone and e-mail addresses ("WhatsApp", "Probar pago", the storefront,
// tel: and mailto: links) are handed to the system, which opens them in the user's browser,
// dialler or mail program; anything else (local files, other programs' schemes) goes nowhere,
// since handing it over could start whatever the system associates with it.
#pragma once

#include <string_view>

namespace tendalia::host {

enum class NavigationTarget { kWindow, kSystem, kNowhere };

// `new_window`: the page asked for another window (window.open, a link with a target), which is
// never made; an address of the interface then opens nowhere.
NavigationTarget navigation_target(std::string_view uri, bool new_window);

}  // namespace tendalia::host
