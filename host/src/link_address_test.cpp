/*
 * Checks the link handling with tables of inputs and expected results. The first test covers
 * reading an address, the second building the server request and reducing its redirect to a page.
 * Where a table expects nullopt, the whole input must be refused. The functions work on text
 * alone, so no server or window is needed.
 */
#include "link_address.h"

#include <gtest/gtest.h>

namespace tendalia::host {
namespace {

TEST(LinkAddress, ReadsTheLinkPageAddressAndRefusesTheRest) {
  const std::string token = "Abc_123-xyz";
  // The accepted forms differ in letter case, slashes, escapes, parameter order and extra
  // parameters, yet give a plain token and type. The token of 300 letters exceeds the limit of
  // 256.
  struct Case {
    std::string address;
    std::optional<LinkAddress> expected;
  } cases[] = {
      {"tendalia:verify?token=" + token + "&type=recovery", LinkAddress{token, "recovery"}},
      {"tendalia://verify/?type=invite&token=" + token, LinkAddress{token, "invite"}},
      {"TENDALIA:verify?token=" + token + "&type=recovery&redirect_to=http%3A%2F%2Fx", LinkAddress{token, "recovery"}},
      {"tendalia:verify?token=Abc%5F1&type=recovery", LinkAddress{"Abc_1", "recovery"}},
      {"tendalia:verify?token=" + token, std::nullopt},                           // no type
      {"tendalia:verify?token=" + token + "&type=signup", std::nullopt},          // unknown type
      {"tendalia:verify?token=&type=recovery", std::nullopt},                     // empty token
      {"tendalia:verify?token=a%2Fb&type=recovery", std::nullopt},                // not a token's letters
      {"tendalia:verify?token=a%2&type=recovery", std::nullopt},                  // broken escape
      {"tendalia:verify?token=a&token=b&type=recovery", std::nullopt},            // two tokens
      {"tendalia:rest/v1/x?token=a&type=recovery", std::nullopt},                 // another endpoint
      {"https://example.cl/auth/v1/verify?token=a&type=recovery", std::nullopt},  // not our scheme
      {"tendalia:verify?token=" + std::string(300, 'a') + "&type=recovery", std::nullopt},
  };
  for (const auto& c : cases) {
    // Names the failing row, since the rows share one expectation.
    SCOPED_TRACE(c.address);
    EXPECT_EQ(parse_link_address(c.address), c.expected);
  }
  // Only the scheme counts here; parse_link_address would refuse this same text for want of a
  // query.
  EXPECT_TRUE(is_link_address("tendalia:anything"));
  EXPECT_FALSE(is_link_address("--automation"));
}

TEST(LinkAddress, VerifyUrlAndThePageTheWindowOpens) {
  // The closing slash of the base must not be doubled before the path.
  EXPECT_EQ(verify_url("http://127.0.0.1:54321/", {"t0k", "invite"}),
            "http://127.0.0.1:54321/auth/v1/verify?token=t0k&type=invite");

  // A host with no path gives "/". Two slashes are refused both at the start of the Location and
  // right after its host, since the path left over would begin with "//". The space in "/a b"
  // fails the character check.
  struct Case {
    std::string location;
    std::optional<std::string> path;
  } cases[] = {
      {"http://127.0.0.1:54321/restablecer-contrasena#access_token=a&refresh_token=b&type=recovery",
       "/restablecer-contrasena#access_token=a&refresh_token=b&type=recovery"},
      {"https://tienda.example#error=access_denied&error_code=otp_expired",
       "/#error=access_denied&error_code=otp_expired"},
      {"https://tienda.example/a?x=1#access_token=a", "/a#access_token=a"},
      {"/restablecer-contrasena#access_token=a", "/restablecer-contrasena#access_token=a"},
      {"https://tienda.example/restablecer-contrasena", std::nullopt},  // nothing to hand over
      {"https://tienda.example/#", std::nullopt},
      {"//evil.example/#access_token=a", std::nullopt},
      {"https://tienda.example//evil.example#access_token=a", std::nullopt},
      {"https://tienda.example/a b#access_token=a", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    EXPECT_EQ(window_path_from_location(c.location), c.path);
  }
}

}  // namespace
}  // namespace tendalia::host
