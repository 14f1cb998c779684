#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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
  // Whether the session is still open is not a property of the token: callers ask the store.
  std::optional<Claims> Verify(std::string_view token, int64_t now) const;

 private:
  std::string Mac(std::string_view signing_input) const;
  std::optional<Claims> VerifyAfresh(std::string_view token, int64_t now) const;
  std::string secret_;
  // Tokens whose signature was already checked, with their claims: a signature stays good for as
  // long as the secret, so each token is decoded once instead of on every request of its life.
  // Only `exp` is checked again. Emptied when it reaches kMaxRemembered (a token lives an hour).
  static constexpr size_t kMaxRemembered = 4096;
  mutable std::mutex remembered_mutex_;
  mutable std::unordered_map<std::string, Claims> remembered_;
};

// The signing secret, kept in the database for every server that shares it: made by the first
// server to start, or taken over from the file where earlier versions kept it (`legacy_path`).
std::string LoadOrCreateSecret(store::Database& db, const std::string& legacy_path);

}  // namespace tendalia::auth
