// Uses up a `tendalia:` link with the server, as the link page's button does in a browser.
#pragma once

#include <optional>
#include <string>

#include "link_address.h"

namespace tendalia::host {

// POSTs the link to the server's verify endpoint and answers the page the window should open (see
// window_path_from_location), or null when the server could not be reached or answered something
// else than its redirect. Blocks: call it off the main thread.
std::optional<std::string> use_link(const std::string& backend_url, const LinkAddress& link);

}  // namespace tendalia::host
