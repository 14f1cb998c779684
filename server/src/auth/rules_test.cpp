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

// Failures 1-2 answer at once, 3 onwards wait longer each time up to two seconds, 10 locks.
TEST(AuthRules, SignInSlowsDownThenLocks) {
  using std::chrono::milliseconds;
  const std::tuple<int64_t, milliseconds, bool> cases[] = {
      {0, milliseconds(0), false},    {2, milliseconds(0), false},    {3, milliseconds(250), false},
      {4, milliseconds(500), false},  {9, milliseconds(1750), false}, {10, milliseconds(2000), true},
      {40, milliseconds(2000), true},
  };
  for (const auto& [failures, delay, locked] : cases) {
    EXPECT_EQ(SignInDelay(failures), delay) << failures;
    EXPECT_EQ(SignInLocked(failures), locked) << failures;
  }
}

TEST(AuthRules, RecoveryMailPerHour) {
  EXPECT_TRUE(RecoveryAllowed(1));
  EXPECT_TRUE(RecoveryAllowed(3));
  EXPECT_FALSE(RecoveryAllowed(4));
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
