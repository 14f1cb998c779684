/*
 * Pins the whole policy text for each kind of backend address, then the addresses that must be
 * refused. Policies are compared as complete strings, so a change in the order or spacing of
 * sources fails here even where a browser would treat it alike.
 */
#include "csp.h"

#include <gtest/gtest.h>

namespace tendalia::host {
namespace {

// Which sources appear depends on scheme, port and host. The upper-case address with port 443 and
// a path is reduced to a lower-case origin, so its wildcard covers it. Port 8443 is not covered by
// a wildcard without a port, so that backend is also named exactly. The address with only two
// labels and the one given by IP get no wildcard. A loopback backend takes the place of the
// default local server, so connect-src names it once.
TEST(ContentSecurityPolicy, DerivesTheBackendSourcesFromTheBuildSetting) {
  const std::vector<std::pair<std::string, std::string>> cases{
      // the default: a server on this machine, which also serves the product pictures
      {"http://127.0.0.1:54321",
       "default-src 'self'; connect-src 'self' http://127.0.0.1:54321; img-src 'self' asset: http://127.0.0.1:54321 "
       "data:; media-src 'self' blob:; style-src 'self' 'unsafe-inline'"},
      {"http://localhost:8080/",
       "default-src 'self'; connect-src 'self' http://localhost:8080; img-src 'self' asset: http://localhost:8080 "
       "data:; media-src 'self' blob:; style-src 'self' 'unsafe-inline'"},
      // a hosted project: one wildcard over its parent domain, plus the local server
      {"https://xyzcompany.supabase.co",
       "default-src 'self'; connect-src 'self' https://*.supabase.co http://127.0.0.1:54321; img-src 'self' asset: "
       "https://*.supabase.co data:; media-src 'self' blob:; style-src 'self' 'unsafe-inline'"},
      {"HTTPS://API.Tendalia.CL:443/rest",
       "default-src 'self'; connect-src 'self' https://*.tendalia.cl http://127.0.0.1:54321; img-src 'self' asset: "
       "https://*.tendalia.cl data:; media-src 'self' blob:; style-src 'self' 'unsafe-inline'"},
      // addresses no wildcard covers are named exactly
      {"http://192.168.1.20:54321",
       "default-src 'self'; connect-src 'self' http://192.168.1.20:54321 http://127.0.0.1:54321; img-src 'self' "
       "asset: http://192.168.1.20:54321 data:; media-src 'self' blob:; style-src 'self' 'unsafe-inline'"},
      {"https://backend.tendalia.cl:8443",
       "default-src 'self'; connect-src 'self' https://*.tendalia.cl https://backend.tendalia.cl:8443 "
       "http://127.0.0.1:54321; img-src 'self' asset: https://*.tendalia.cl https://backend.tendalia.cl:8443 data:; "
       "media-src 'self' blob:; style-src 'self' 'unsafe-inline'"},
      {"https://tendalia.cl",
       "default-src 'self'; connect-src 'self' https://tendalia.cl http://127.0.0.1:54321; img-src 'self' asset: "
       "https://tendalia.cl data:; media-src 'self' blob:; style-src 'self' 'unsafe-inline'"},
  };
  for (const auto& [backend, policy] : cases) EXPECT_EQ(content_security_policy(backend), policy) << backend;
}

// In order: no scheme in the first two, a scheme other than http or https, an empty host, and an
// IPv6 host without its closing bracket.
TEST(ContentSecurityPolicy, RefusesAddressesThatAreNotHttp) {
  for (const char* backend : {"", "127.0.0.1:54321", "ftp://example.com", "http://", "https://[::1"}) {
    EXPECT_THROW(content_security_policy(backend), std::invalid_argument) << backend;
  }
}

}  // namespace
}  // namespace tendalia::host
