#include <gtest/gtest.h>

#include "auth/accounts.h"

namespace tendalia::auth {
namespace {

// E-mailed links may lead back only to this server or an allowed origin; anything else keeps its
// path but moves to this server, so no link can be turned into an open redirect.
TEST(Redirect, OnlyAllowedOriginsKeepTheirAddress) {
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
