#pragma once
// Accounts, sessions, refresh tokens and one-time links in the database. Rows are mapped to
// these structs by column name here and nowhere else; each write is atomic on its own.

#include <cstdint>
#include <optional>
#include <string>

#include "store/database.h"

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

struct RefreshTokenRow {
  std::string session_id;
  std::string account_id;
  bool used = false;
  bool session_revoked = false;
};

struct LinkRow {
  std::string account_id;
  std::string kind;
  std::string redirect_to;
  int64_t expires_at = 0;
  bool used = false;
};

namespace db {

std::optional<Account> AccountByEmail(store::Tx& tx, const std::string& lowercase_email);
std::optional<Account> AccountById(store::Tx& tx, const std::string& id);
// The account with its row locked until the write commits; nothing when there is none.
std::optional<Account> LockAccount(store::Tx& tx, const std::string& id);
// Throws store::UniqueViolation when the address is taken.
void InsertAccount(store::Tx& tx, const Account& account);
void SetPassword(store::Tx& tx, const std::string& account_id, const std::string& hash, const std::string& now);
void MarkSignedIn(store::Tx& tx, const std::string& account_id, const std::string& now);
void ConfirmEmail(store::Tx& tx, const std::string& account_id, const std::string& now);

void InsertSession(store::Tx& tx, const std::string& id, const std::string& account_id, const std::string& now);
bool SessionOpen(store::Tx& tx, const std::string& session_id, const std::string& account_id);
void TouchSession(store::Tx& tx, const std::string& session_id, const std::string& now);
void RevokeSession(store::Tx& tx, const std::string& session_id, const std::string& now);
void RevokeAllSessions(store::Tx& tx, const std::string& account_id, const std::string& now);
void RevokeOtherSessions(store::Tx& tx, const std::string& account_id, const std::string& keep_session_id,
                         const std::string& now);

void InsertRefreshToken(store::Tx& tx, const std::string& token_hash, const std::string& session_id,
                        const std::string& now);
std::optional<RefreshTokenRow> RefreshTokenByHash(store::Tx& tx, const std::string& token_hash);
// True only for the one call that marked the token used.
bool UseRefreshToken(store::Tx& tx, const std::string& token_hash, const std::string& now);
// Whether the token was used after `since` (an ISO timestamp).
bool RefreshTokenUsedSince(store::Tx& tx, const std::string& token_hash, const std::string& since);

void InsertLink(store::Tx& tx, const std::string& token_hash, const std::string& account_id, std::string_view kind,
                const std::string& redirect_to, const std::string& now, int64_t expires_at);
std::optional<LinkRow> LinkByHash(store::Tx& tx, const std::string& token_hash);
// True only for the one call that marked the link used.
bool UseLink(store::Tx& tx, const std::string& token_hash, const std::string& now);

}  // namespace db
}  // namespace tendalia::auth
