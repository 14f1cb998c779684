#include "navigation.h"

#include <array>
#include <string>

#include "app_config.h"

namespace tendalia::host {
namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The origin exactly, followed by nothing or by a path, query or fragment ("tendalia://localhost.x"
// and "tendalia://localhost@elsewhere" are other hosts).
bool at_origin(std::string_view uri, std::string_view origin) {
  if (lowered(uri.substr(0, origin.size())) != origin) return false;
  if (uri.size() == origin.size()) return true;
  const char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

}  // namespace

NavigationTarget navigation_target(std::string_view uri, bool new_window) {
  // Empty documents the interface makes for itself (the frame its page-to-image capture draws in),
  // and the object addresses of its own downloads.
  const bool own = at_origin(uri, kPageOrigin) || uri == "about:blank" || uri == "about:srcdoc" ||
                   (lowered(uri.substr(0, 5)) == "blob:" && at_origin(uri.substr(5), kPageOrigin));
  if (own) return new_window ? NavigationTarget::kNowhere : NavigationTarget::kWindow;
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos) return NavigationTarget::kNowhere;
  const auto scheme = lowered(uri.substr(0, colon));
  constexpr std::array<std::string_view, 4> kSystemSchemes = {"http", "https", "mailto", "tel"};
  for (const auto allowed : kSystemSchemes) {
    if (scheme == allowed) {
      // A web address needs a host to go to.
      if ((scheme == "http" || scheme == "https") && uri.substr(colon, 3) != "://") return NavigationTarget::kNowhere;
      return NavigationTarget::kSystem;
    }
  }
  return NavigationTarget::kNowhere;
}

}  // namespace tendalia::host
