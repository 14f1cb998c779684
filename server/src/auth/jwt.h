#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tendalia::auth {

struct Claims {
  std::string sub;         // account id
  std::string session_id;  // the sign-in session the token belongs to
  std::string email;
  int64_t iat = 0;
  int64_t exp = 0;
};

// HS256 access tokens, the form the official client reads (it looks only at `exp`).
class TokenSigner {
 public:
  explicit TokenSigner(std::string secret);
  std::string Sign(const Claims& claims) const;
  // The claims of a well-formed token with a good signature that has not expired at `now`.
  std::optional<Claims> Verify(std::string_view token, int64_t now) const;

 private:
  std::string Mac(std::string_view signing_input) const;
  std::string secret_;
};

// The signing secret: read from `path`, or made and written there (owner-only) on first use.
std::string LoadOrCreateSecret(const std::string& path);

}  // namespace tendalia::auth
