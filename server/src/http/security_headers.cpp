#include "http/security_headers.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

namespace tendalia::http {
namespace {

// "https://tienda.cl/base" -> "https://tienda.cl"; empty for anything that is not a plain http(s)
// origin, so no setting can add a directive to the policy.
std::string OriginOf(const std::string& url) {
  const auto separator = url.find("://");
  if (separator == std::string::npos) return {};
  const auto scheme = url.substr(0, separator);
  if (scheme != "http" && scheme != "https") return {};
  const auto end = url.find_first_of("/?#", separator + 3);
  const auto authority = url.substr(separator + 3, end == std::string::npos ? std::string::npos : end - separator - 3);
  if (authority.empty() || !std::all_of(authority.begin(), authority.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
      })) {
    return {};
  }
  return scheme + "://" + authority;
}

}  // namespace

std::string ContentSecurityPolicy(const Config& config) {
  const auto origin = OriginOf(config.public_url);
  const auto self = origin.empty() ? std::string("'self'") : "'self' " + origin;
  // blob: images are the picture previews made in the browser before an upload.
  return "default-src 'self'; connect-src " + self + "; img-src " + self +
         " data: blob:; media-src 'self' blob:; style-src 'self' 'unsafe-inline'; object-src 'none'; "
         "base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
}

void AddSecurityHeaders(httplib::Response& res, const std::string& policy) {
  if (!res.has_header("Content-Security-Policy")) res.set_header("Content-Security-Policy", policy);
  if (!res.has_header("X-Content-Type-Options")) res.set_header("X-Content-Type-Options", "nosniff");
  // The browsers' default, stated so no browser picks a looser one: same-origin requests keep
  // their full referrer and Origin (password recovery builds its link from the Origin), other
  // sites learn only the origin, so tokens in a link page's address never leave the server.
  if (!res.has_header("Referrer-Policy")) res.set_header("Referrer-Policy", "strict-origin-when-cross-origin");
  // For browsers that predate frame-ancestors.
  if (!res.has_header("X-Frame-Options")) res.set_header("X-Frame-Options", "DENY");
}

}  // namespace tendalia::http
