#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tendalia::store {
class Database;
}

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

// The signing secret, kept in the database for every server that shares it: made by the first
// server to start, or taken over from the file where earlier versions kept it (`legacy_path`).
std::string LoadOrCreateSecret(store::Database& db, const std::string& legacy_path);

}  // namespace tendalia::auth
