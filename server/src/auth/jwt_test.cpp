/*
 * Tests the tokens TokenSigner makes and checks, and how the signing secret is created, shared and
 * taken over. The token tests pass `now` as a plain number, so expiry needs no waiting. The secret
 * tests run once per database engine, each on its own migrated scratch database and with its own
 * legacy file path, so they share no state.
 */
#include "auth/jwt.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/base64url.h"
#include "core/ids.h"
#include "store/migrate.h"
#include "store/test_databases.h"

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
  // The header and the old signature are kept around a new payload. The MAC covers the payload
  // text, so the signature no longer matches.
  EXPECT_FALSE(signer.Verify(token.substr(0, first + 1) + forged_payload + token.substr(second), 1500));

  // The trailing dot gives the token its three segments with an empty signature, so it is refused
  // at the signature comparison, before `alg` is read.
  const auto none = Base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + token.substr(first, second - first) + ".";
  EXPECT_FALSE(signer.Verify(none, 1500));
  // One, two, four and four empty segments, then a good token with one character too many.
  for (const std::string& bad : std::vector<std::string>{"", "a.b", "a.b.c.d", "...", token + "x"})
    EXPECT_FALSE(signer.Verify(bad, 1500)) << bad;
}

// The secret lives in the database: made once, agreed on by servers starting together, and taken
// over from the file earlier versions kept, so the tokens it signed stay good. On both engines.
class SecretTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!store::testdb::Available(GetParam())) GTEST_SKIP() << "TENDALIA_TEST_PG_URL is not set";
    scratch_ = std::make_unique<store::testdb::ScratchDatabase>(GetParam());
    store::Migrate(*store::Database::Open(scratch_->url()));
    legacy_ = (std::filesystem::temp_directory_path() / ("tendalia-secret-" + NewUuid())).string();
  }
  // Removing a path that does not exist is no error, so tests that write no file need no special
  // case.
  void TearDown() override { std::filesystem::remove(legacy_); }
  std::unique_ptr<store::testdb::ScratchDatabase> scratch_;
  std::string legacy_;
};

TEST_P(SecretTest, MadeOnceAndSharedByServersStartingTogether) {
  std::string a, b;
  // Each thread opens its own Database, as separate servers would, so agreement can come only
  // through the stored row.
  std::thread first([&] { a = LoadOrCreateSecret(*store::Database::Open(scratch_->url()), legacy_); });
  std::thread second([&] { b = LoadOrCreateSecret(*store::Database::Open(scratch_->url()), legacy_); });
  // Both joins must come before the comparisons, since the threads write `a` and `b`.
  first.join();
  second.join();
  EXPECT_GE(a.size(), 32u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(LoadOrCreateSecret(*store::Database::Open(scratch_->url()), legacy_), a);
  EXPECT_FALSE(std::filesystem::exists(legacy_)) << "no file is written any more";
}

TEST_P(SecretTest, AnEarlierFileIsTakenOverOnce) {
  std::string old(48, '\0');
  // The product wraps modulo 256: index 0 gives NUL, 4 gives 148 and 7 gives 3. Such bytes show
  // that the trip through hex changes nothing.
  for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>(i * 37);  // raw bytes, NUL included
  std::ofstream(legacy_, std::ios::binary) << old;
  auto db = store::Database::Open(scratch_->url());
  EXPECT_EQ(LoadOrCreateSecret(*db, legacy_), old);
  // At 48 bytes this file would pass the length check if it were read, so only the stored row can
  // explain the old value.
  std::ofstream(legacy_, std::ios::binary | std::ios::trunc) << std::string(48, 'n');
  EXPECT_EQ(LoadOrCreateSecret(*db, legacy_), old) << "the stored secret wins over a changed file";
  std::ofstream(legacy_, std::ios::binary | std::ios::trunc) << "short";
  EXPECT_EQ(LoadOrCreateSecret(*db, legacy_), old) << "the file no longer matters";

  // A second database has no stored secret, so the five-byte file left above is read and refused.
  store::testdb::ScratchDatabase fresh(GetParam());
  auto empty = store::Database::Open(fresh.url());
  store::Migrate(*empty);
  EXPECT_THROW(LoadOrCreateSecret(*empty, legacy_), std::runtime_error) << "a short secret is never taken over";
}

// The engine name becomes the test's suffix, so it may hold only letters, digits and underscores,
// as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Engines, SecretTest, ::testing::ValuesIn(store::testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

}  // namespace
}  // namespace tendalia::auth
