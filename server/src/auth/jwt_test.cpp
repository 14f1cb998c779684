#include "auth/jwt.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/base64url.h"

namespace tendalia::auth {
namespace {

const std::string kSecret(48, 's');

TEST(Jwt, SignedTokenVerifiesUntilItExpires) {
  const TokenSigner signer(kSecret);
  const auto token = signer.Sign({"user-1", "session-1", "a@b.cl", 1000, 2000});
  const auto claims = signer.Verify(token, 1500);
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->sub, "user-1");
  EXPECT_EQ(claims->session_id, "session-1");
  EXPECT_FALSE(signer.Verify(token, 2000)) << "expired at exp";
  // The client decodes the segments as unpadded base64url.
  EXPECT_EQ(token.find('='), std::string::npos);
}

// Forgeries: another secret, a changed payload, the "none" algorithm, and malformed shapes.
TEST(Jwt, RefusesForgedAndMalformedTokens) {
  const TokenSigner signer(kSecret);
  const TokenSigner other(std::string(48, 'x'));
  const auto token = signer.Sign({"user-1", "session-1", "", 1000, 2000});
  EXPECT_FALSE(other.Verify(token, 1500));

  const auto first = token.find('.');
  const auto second = token.find('.', first + 1);
  const auto forged_payload = Base64UrlEncode(R"({"sub":"admin","session_id":"session-1","iat":1000,"exp":2000})");
  EXPECT_FALSE(signer.Verify(token.substr(0, first + 1) + forged_payload + token.substr(second), 1500));

  const auto none = Base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + token.substr(first, second - first) + ".";
  EXPECT_FALSE(signer.Verify(none, 1500));
  for (const std::string& bad : std::vector<std::string>{"", "a.b", "a.b.c.d", "...", token + "x"})
    EXPECT_FALSE(signer.Verify(bad, 1500)) << bad;
}

TEST(Jwt, SecretIsMadeOnceAndOwnerOnly) {
  ASSERT_GE(sodium_init(), 0);
  const auto dir = std::filesystem::temp_directory_path() / ("tendalia-secret-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  const auto path = (dir / "jwt-secret").string();
  const auto first = LoadOrCreateSecret(path);
  EXPECT_EQ(LoadOrCreateSecret(path), first);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tendalia::auth
