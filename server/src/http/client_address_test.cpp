#include "http/client_address.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace tendalia::http {
namespace {

TEST(ClientAddress, ForwardedHeaderOnlyFromTheTrustedProxy) {
  struct Case {
    std::string trusted, peer, forwarded, expected;
  };
  const std::vector<Case> cases = {
      {"", "203.0.113.9", "198.51.100.1", "203.0.113.9"},                 // no proxy configured
      {"10.0.0.2", "203.0.113.9", "198.51.100.1", "203.0.113.9"},         // not from the proxy
      {"10.0.0.2", "10.0.0.2", "198.51.100.1", "198.51.100.1"},           // from the proxy
      {"10.0.0.2", "10.0.0.2", "1.1.1.1, 198.51.100.1", "198.51.100.1"},  // a client's claim comes first
      {"10.0.0.2", "10.0.0.2", "", "10.0.0.2"},                           // proxy without header
      {"10.0.0.2", "10.0.0.2", "1.1.1.1, ", "10.0.0.2"},                  // empty last entry
      {"10.0.0.2", "10.0.0.2", std::string(80, 'a'), "10.0.0.2"},         // not an address
  };
  for (const auto& c : cases) {
    Config config;
    config.trusted_proxy = c.trusted;
    httplib::Request req;
    req.remote_addr = c.peer;
    if (!c.forwarded.empty()) req.set_header("X-Forwarded-For", c.forwarded);
    EXPECT_EQ(ClientAddress(req, config), c.expected) << c.trusted << " " << c.peer << " " << c.forwarded;
  }
}

}  // namespace
}  // namespace tendalia::http
