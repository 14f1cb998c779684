// The content security policy sent with every embedded file.
#pragma once

#include <string>
#include <string_view>

namespace tendalia::host {

// The page may talk only to itself and to the backend named at build time: a hosted backend is
// covered by one https wildcard over its parent domain; a backend on this machine is named
// exactly. Throws std::invalid_argument when the address is not an http(s) address.
std::string content_security_policy(std::string_view backend_url);

}  // namespace tendalia::host
