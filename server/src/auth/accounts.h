#pragma once
// Accounts, sign-in sessions and e-mailed one-time links: the authentication service's rules.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "api/context.h"

namespace tendalia::auth {

struct Account {
  std::string id;
  std::string email;
  std::string full_name;
  std::optional<std::string> password_hash;
  std::optional<std::string> email_confirmed_at;
  std::optional<std::string> last_sign_in_at;
  std::string created_at;
  std::string updated_at;
};

struct Session {
  std::string access_token;
  std::string refresh_token;
  int64_t expires_in = 0;
  int64_t expires_at = 0;
  Account user;
};

inline constexpr int64_t kAccessTokenSeconds = 3600;
inline constexpr size_t kMinimumPasswordLength = 8;

nlohmann::json UserJson(const Account& account);
nlohmann::json SessionJson(const Session& session);

std::optional<Account> FindAccountByEmail(store::Connection& conn, const std::string& email);
std::optional<Account> FindAccount(store::Connection& conn, const std::string& id);

// Creates an account inside the caller's transaction. Without a password nobody can sign in
// until the person follows an invitation and sets one.
Account CreateAccount(store::Connection& conn, const std::string& email, const std::string& full_name,
                      const std::optional<std::string>& password, bool confirmed);

// The caller of a request from its bearer token: nobody for the publishable key, else a signed-in
// account whose session is still open. Throws kUnauthenticated for a bad, expired or revoked token.
Caller Authenticate(Services& services, const std::string& bearer);

Session SignInWithPassword(Services& services, const std::string& email, const std::string& password);
Session RefreshSession(Services& services, const std::string& refresh_token);
Account UpdatePassword(Services& services, const Caller& caller, const std::string& password);
// scope: "global" (every session of the account), "local" (this one), "others".
void SignOut(Services& services, const Caller& caller, const std::string& scope);

// Where an e-mailed link may send the browser back: an allowed origin as asked, otherwise the same
// path on this server's public address (the desktop window's own origin is no place a browser
// that opens the e-mail can reach, and anything else would be an open redirect).
std::string ResolveRedirect(const Config& config, const std::string& requested);

// Records a single-use link of `kind` ("recovery" or "invite") and answers its address.
std::string IssueLink(Services& services, store::Connection& conn, const std::string& account_id,
                      const std::string& kind, const std::string& redirect_to);
// Sends the recovery e-mail when the address has an account; answers the same either way.
void RequestRecovery(Services& services, const std::string& email, const std::string& redirect_to);
// Follows an e-mailed link: the address to send the browser to, with the session (or the error)
// in its fragment, as the implicit flow expects.
std::string FollowLink(Services& services, const std::string& token, const std::string& type,
                       const std::string& fallback_redirect);

}  // namespace tendalia::auth
