#include "csp.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <vector>

namespace tendalia::host {
namespace {

// A backend started beside the program on its default port: always allowed, so a shop can move
// from the hosted backend to a local server without a new build.
constexpr std::string_view kLocalBackendOrigin = "http://127.0.0.1:54321";

struct Origin {
  std::string scheme;
  std::string host;
  std::string port;  // empty when the scheme's default

  std::string text() const { return scheme + "://" + host + (port.empty() ? "" : ":" + port); }
};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

Origin parse_origin(std::string_view url) {
  const auto separator = url.find("://");
  if (separator == std::string_view::npos) throw std::invalid_argument("backend address without scheme");
  Origin origin{lower(url.substr(0, separator)), "", ""};
  if (origin.scheme != "http" && origin.scheme != "https") {
    throw std::invalid_argument("backend address must use http or https");
  }
  std::string_view authority = url.substr(separator + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view host = authority;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) throw std::invalid_argument("backend address with a broken IPv6 host");
    host = authority.substr(0, close + 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') origin.port = authority.substr(close + 2);
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    origin.port = authority.substr(colon + 1);
  }
  if (host.empty()) throw std::invalid_argument("backend address without host");
  origin.host = lower(host);
  if ((origin.scheme == "http" && origin.port == "80") || (origin.scheme == "https" && origin.port == "443")) {
    origin.port.clear();
  }
  return origin;
}

bool is_ip_literal(const std::string& host) {
  return host.starts_with('[') || std::all_of(host.begin(), host.end(), [](char c) {
           return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
         });
}

bool is_loopback(const std::string& host) { return host == "localhost" || host == "[::1]" || host.starts_with("127."); }

// "abc.supabase.co" -> "supabase.co": the parent domain a wildcard must name to cover the host.
// Hosts with fewer than three labels have no parent that is safe to open up.
std::string parent_domain(const std::string& host) {
  if (is_ip_literal(host) || std::count(host.begin(), host.end(), '.') < 2) return {};
  return host.substr(host.find('.') + 1);
}

}  // namespace

std::string content_security_policy(std::string_view backend_url) {
  const Origin backend = parse_origin(backend_url);
  const std::string parent = parent_domain(backend.host);
  const std::string pattern = parent.empty() ? std::string() : "https://*." + parent;
  const bool covered_by_pattern = !pattern.empty() && backend.scheme == "https" && backend.port.empty();
  const std::string loopback = is_loopback(backend.host) ? backend.text() : std::string(kLocalBackendOrigin);

  std::vector<std::string> connect{"'self'"};
  std::vector<std::string> images{"'self'", "asset:"};
  if (!pattern.empty()) {
    connect.push_back(pattern);
    images.push_back(pattern);
  }
  // Without this a backend addressed by IP or by a two-label name could not be reached, and a
  // local backend's product pictures would not show.
  if (!covered_by_pattern && backend.text() != loopback) connect.push_back(backend.text());
  connect.push_back(loopback);
  if (!covered_by_pattern) images.push_back(backend.text());
  images.push_back("data:");

  const auto join = [](const std::vector<std::string>& sources) {
    std::string out;
    for (const auto& source : sources) out += " " + source;
    return out;
  };
  return "default-src 'self'; connect-src" + join(connect) + "; img-src" + join(images) +
         "; media-src 'self' blob:; style-src 'self' 'unsafe-inline'";
}

}  // namespace tendalia::host
