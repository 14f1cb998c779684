#pragma once
// Headers that every answer of this server carries, so the interface, the storefront, payment
// and link pages are covered whichever handler made them: a content security policy as tight as
// the desktop window's (scripts only from the server itself, no plugins, no framing by any other
// site), no content sniffing, and a referrer policy that never shows another site a full address.

#include <string>

#include "core/config.h"

namespace httplib {
struct Response;
}  // namespace httplib

namespace tendalia::http {

// The policy for the served pages. The public address is named besides 'self' because behind a
// reverse proxy or under another host name the page may be reached by a different origin than
// the one its build calls.
std::string ContentSecurityPolicy(const Config& config);

// Adds the headers a handler did not set itself (a page may carry a stricter policy of its own,
// such as the checkout page's nonce-based one).
void AddSecurityHeaders(httplib::Response& res, const std::string& policy);

}  // namespace tendalia::http
