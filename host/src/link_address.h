// The `tendalia:` addresses that e-mailed links hand to the desktop program. The server's link page
// offers "Abrir en Tendalia" as
//
//   tendalia:verify?token=TOKEN&type=recovery      (or type=invite)
//
// with the same one-time token as the page's own button: the window uses the link up itself, with
// the server, and opens the page the browser would have been sent to, with the new session.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tendalia::host {

inline constexpr std::string_view kLinkScheme = "tendalia";

struct LinkAddress {
  std::string token;
  std::string type;  // "recovery" or "invite"
  bool operator==(const LinkAddress&) const = default;
};

// True when `argument` is meant as a `tendalia:` address (whether or not it is a valid one).
bool is_link_address(std::string_view argument);

// Null for anything but a well-formed verify address with a plausible token and a known type.
std::optional<LinkAddress> parse_link_address(std::string_view address);

// Where the window uses the link up: the server's verify endpoint, answered with a redirect.
std::string verify_url(std::string_view backend_url, const LinkAddress& link);

// From that redirect's Location, what the window opens at its own origin: the path and the fragment
// (where the server puts the session, or the reason a link is dead). Null without a fragment: there
// is nothing to hand over then.
std::optional<std::string> window_path_from_location(std::string_view location);

}  // namespace tendalia::host
