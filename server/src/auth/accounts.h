#pragma once
// Accounts, sign-in sessions and e-mailed one-time links: each call turns a typed request into
// rules and store calls inside the store's transactions.

#include <optional>
#include <string>

#include "auth/rules.h"
#include "auth/store.h"
#include "core/context.h"
#include "core/error.h"

namespace tendalia::auth {

// A refusal for too many attempts, with the seconds until the sender may try again.
struct Throttled : Error {
  Throttled(std::string error_code, const std::string& message, int64_t seconds)
      : Error(ErrorKind::kTooMany, std::move(error_code), message), retry_after(seconds) {}
  int64_t retry_after;
};

struct Session {
  std::string access_token;
  std::string refresh_token;
  int64_t expires_in = 0;
  int64_t expires_at = 0;
  Account user;
};

std::optional<Account> FindAccountByEmail(store::Tx& tx, const std::string& email);
std::optional<Account> FindAccount(store::Tx& tx, const std::string& id);
// The account, locked until the caller's write commits: serialises two requests of one person.
std::optional<Account> LockAccount(store::Tx& tx, const std::string& id);

// Creates an account inside the caller's write. Without a password nobody can sign in until the
// person follows an invitation and sets one.
Account CreateAccount(store::Tx& tx, const std::string& email, const std::string& full_name,
                      const std::optional<std::string>& password, bool confirmed);

// The caller of a request from its bearer token: nobody for the publishable key, else a signed-in
// account whose session is still open. Throws kUnauthenticated for a bad, expired or revoked token.
Caller Authenticate(Services& services, const std::string& bearer);

// `client` is the sender's address (http/client_address.h): failures count per address and client.
Session SignInWithPassword(Services& services, const std::string& email, const std::string& password,
                           const std::string& client);
Session RefreshSession(Services& services, const std::string& refresh_token);
Account CurrentAccount(Services& services, const Caller& caller);
Account UpdatePassword(Services& services, const Caller& caller, const std::string& password);
// scope: "global" (every session of the account), "local" (this one), "others".
void SignOut(Services& services, const Caller& caller, const std::string& scope);

// Records a single-use link inside the caller's write and answers its address.
std::string IssueLink(Services& services, store::Tx& tx, const std::string& account_id, LinkKind kind,
                      const std::string& redirect_to);
// Queues the recovery e-mail when the address has an account; answers the same either way.
void RequestRecovery(Services& services, const std::string& email, const std::string& redirect_to,
                     const std::string& client);
// Where an e-mailed link that cannot be followed any more sends the browser (the error in the
// fragment); nothing when it can still be followed. Reads only: opening a link uses nothing up.
std::optional<std::string> DeadLinkRedirect(Services& services, const std::string& token, const std::string& type,
                                            const std::string& fallback_redirect);
// Follows an e-mailed link, using it up: the address to send the browser to, with the session (or
// the error) in its fragment, as the implicit flow expects.
std::string FollowLink(Services& services, const std::string& token, const std::string& type,
                       const std::string& fallback_redirect);

}  // namespace tendalia::auth
