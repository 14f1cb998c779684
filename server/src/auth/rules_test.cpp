#include "auth/rules.h"

#include <gtest/gtest.h>

namespace tendalia::auth {
namespace {

// Length counts characters: multi-byte letters neither pass a short password nor fail a long one.
TEST(AuthRules, PasswordLength) {
  const std::pair<std::string, bool> cases[] = {
      {"", false}, {"1234567", false}, {"12345678", true}, {"ñandúñ1", false}, {"ñandúñ12", true}, {"contraseña", true},
  };
  for (const auto& [password, ok] : cases) EXPECT_EQ(LongEnough(password), ok) << password;
}

// A client is stopped after 10 failures on one address or 30 on any; an address failing from
// everywhere at once only after 20 in a minute. The pair count includes the attempt being made.
TEST(AuthRules, SignInStopsTheFailingClientFirst) {
  const std::pair<SignInCounts, SignInBlock> cases[] = {
      {{.pair = 10, .client = 29, .address = 19}, SignInBlock::kNone},
      {{.pair = 11, .client = 0, .address = 0}, SignInBlock::kPair},
      {{.pair = 1, .client = 30, .address = 0}, SignInBlock::kClient},
      {{.pair = 1, .client = 0, .address = 20}, SignInBlock::kAddress},
      {{.pair = 11, .client = 30, .address = 20}, SignInBlock::kPair},
  };
  for (const auto& [counts, block] : cases) {
    EXPECT_EQ(SignInBlocked(counts), block) << counts.pair << " " << counts.client << " " << counts.address;
  }
}

TEST(AuthRules, RecoveryMailPerHour) {
  const std::pair<RecoveryCounts, RecoveryBlock> cases[] = {
      {{.pair = 3, .client = 10, .address = 10}, RecoveryBlock::kNone},
      {{.pair = 4, .client = 1, .address = 4}, RecoveryBlock::kAddress},
      {{.pair = 1, .client = 1, .address = 11}, RecoveryBlock::kAddress},
      {{.pair = 0, .client = 11, .address = 0}, RecoveryBlock::kClient},
  };
  for (const auto& [counts, block] : cases) {
    EXPECT_EQ(RecoveryBlocked(counts), block) << counts.pair << " " << counts.client << " " << counts.address;
  }
}

// A link serves its own kind once, up to (not at) its expiry.
TEST(AuthRules, LinksServeTheirKindOnceBeforeExpiry) {
  const int64_t made = 1'000'000;
  const LinkState recovery{"recovery", made + LinkLifetimeSeconds(LinkKind::kRecovery), false};
  EXPECT_TRUE(LinkUsable(recovery, "recovery", made + 3599));
  EXPECT_FALSE(LinkUsable(recovery, "recovery", made + 3600)) << "expired";
  EXPECT_FALSE(LinkUsable(recovery, "invite", made)) << "another kind";
  EXPECT_FALSE(LinkUsable({"recovery", recovery.expires_at, true}, "recovery", made)) << "used";
  const LinkState invite{"invite", made + LinkLifetimeSeconds(LinkKind::kInvite), false};
  EXPECT_TRUE(LinkUsable(invite, "invite", made + 6 * 24 * 3600));
  EXPECT_FALSE(LinkUsable(invite, "invite", made + 7 * 24 * 3600));
}

// E-mailed links may lead back only to this server or an allowed origin; anything else keeps its
// path but moves to this server, so no link can be turned into an open redirect.
TEST(AuthRules, OnlyAllowedOriginsKeepTheirAddress) {
  Config config;
  config.public_url = "https://tienda.example.cl/";
  config.allowed_redirects = {"http://localhost:5173"};
  const std::pair<std::string, std::string> cases[] = {
      {"http://localhost:5173/restablecer-contrasena", "http://localhost:5173/restablecer-contrasena"},
      {"HTTP://LOCALHOST:5173/restablecer-contrasena", "HTTP://LOCALHOST:5173/restablecer-contrasena"},
      {"https://tienda.example.cl/restablecer-contrasena", "https://tienda.example.cl/restablecer-contrasena"},
      {"tendalia://app/restablecer-contrasena", "https://tienda.example.cl/restablecer-contrasena"},
      {"https://evil.example/restablecer-contrasena", "https://tienda.example.cl/restablecer-contrasena"},
      {"http://localhost:5173.evil.example/x", "https://tienda.example.cl/x"},
      {"https://tienda.example.cl@evil.example/x", "https://tienda.example.cl/x"},
      {"", "https://tienda.example.cl/"},
      {"javascript:alert(1)", "https://tienda.example.cl/"},
  };
  for (const auto& [requested, expected] : cases) EXPECT_EQ(ResolveRedirect(config, requested), expected) << requested;
}

}  // namespace
}  // namespace tendalia::auth
