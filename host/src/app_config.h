// What the program is and what it talks to, fixed when it is built. main.cpp fills these from the
// generated header, so one library serves the product build and the builds the window test signs.
#pragma once

#include <string_view>

namespace tendalia::host {

struct AppIdentity {
  std::string_view product_name;
  std::string_view version;
  // Reverse-domain identifier; also names the web engine's profile folder, and with it the
  // interface's local store, so it must never change between releases.
  std::string_view app_id;
  std::string_view description;
  std::string_view company;
};

struct BuildSettings {
  std::string_view backend_url;
  std::string_view publishable_key;
  std::string_view storefront_url;
  std::string_view update_feed_url;
  // Base64 of a minisign public-key file; empty means this build offers no updates.
  std::string_view update_public_key;
};

// The engine's local origin. It must be the same on every start so the local store survives.
inline constexpr std::string_view kPageScheme = "tendalia";
inline constexpr std::string_view kPageHost = "localhost";
inline constexpr std::string_view kPageOrigin = "tendalia://localhost";

inline constexpr std::string_view kMainWindowLabel = "main";

}  // namespace tendalia::host
