// A token already checked is remembered; what it was checked for must hold on every later call.

#include <gtest/gtest.h>

#include "auth/jwt.h"

namespace tendalia::auth {
namespace {

const std::string kSecret(48, 's');

TEST(JwtMemo, RememberedTokenStillRefusesForgeriesOfIt) {
  const TokenSigner signer(kSecret);
  const auto token = signer.Sign({"user-1", "session-1", "a@b.cl", 1000, 2000});
  ASSERT_TRUE(signer.Verify(token, 1500));
  // Each byte changed in turn (header, payload, signature): none may pass for the remembered one.
  for (size_t i = 0; i < token.size(); ++i) {
    if (token[i] == '.') continue;
    std::string forged = token;
    forged[i] = forged[i] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(signer.Verify(forged, 1500)) << "byte " << i;
  }
  EXPECT_FALSE(signer.Verify(token + "A", 1500));
  EXPECT_FALSE(signer.Verify(token.substr(0, token.size() - 1), 1500));
  // Another signer (another secret) never shares what this one remembers.
  EXPECT_FALSE(TokenSigner(std::string(48, 'x')).Verify(token, 1500));
}

TEST(JwtMemo, RememberedClaimsExpireAndSurviveTheMemoryFilling) {
  const TokenSigner signer(kSecret);
  const auto first = signer.Sign({"user-1", "session-1", "a@b.cl", 1000, 2000});
  const auto claims = signer.Verify(first, 1500);
  ASSERT_TRUE(claims);
  // More tokens than are remembered: the first is checked again, with the same answer.
  for (int i = 0; i < 5000; ++i) {
    ASSERT_TRUE(signer.Verify(signer.Sign({"user-" + std::to_string(i), "s", "", 1000, 3000}), 1500));
  }
  const auto again = signer.Verify(first, 1999);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->sub, claims->sub);
  EXPECT_EQ(again->session_id, claims->session_id);
  EXPECT_EQ(again->exp, 2000);
  EXPECT_FALSE(signer.Verify(first, 2000));
  EXPECT_FALSE(signer.Verify(first, 5000));
  EXPECT_TRUE(signer.Verify(first, 1600)) << "a clock read earlier by another request still finds it good";
}

}  // namespace
}  // namespace tendalia::auth
