/*
 * Runs the statements of auth/sql.h inside the caller's transaction and turns rows into plain
 * structs. Lookups give nullopt when no row matches, and judging what was found, such as a used
 * token or an expired link, is left to the caller. Refresh tokens and links are found by hash, and
 * then claimed by a conditional update whose result says whether this call won.
 */
#include "auth/store.h"

#include "auth/sql.h"

namespace tendalia::auth::db {
namespace {

std::optional<Account> OneAccount(const store::Result& result) {
  if (result.rows.empty()) return std::nullopt;
  const store::Row& r = result.rows[0];
  // Filled by position, so this order must follow the fields of Account: most are strings, and a
  // swap would still compile.
  return Account{r.text("id"),
                 r.text("email"),
                 r.text("full_name"),
                 r.optional_text("password_hash"),
                 r.optional_text("email_confirmed_at"),
                 r.optional_text("last_sign_in_at"),
                 r.text("created_at"),
                 r.text("updated_at")};
}

using store::OrNull;

}  // namespace

std::optional<Account> AccountByEmail(store::Tx& tx, const std::string& lowercase_email) {
  return OneAccount(tx.query(sql::kAccountByEmail, {lowercase_email}));
}

std::optional<Account> AccountById(store::Tx& tx, const std::string& id) {
  return OneAccount(tx.query(sql::kAccountById, {id}));
}

// The update changes no value; it takes the row lock, and its count tells whether the account
// exists. Reading comes after it, so the returned fields cannot be changed by another writer
// before this transaction ends.
std::optional<Account> LockAccount(store::Tx& tx, const std::string& id) {
  if (tx.query(sql::kLockAccount, {id}).changes == 0) return std::nullopt;
  return AccountById(tx, id);
}

// The creation time is also stored as updated_at; the struct's own updated_at and last_sign_in_at
// are not written.
void InsertAccount(store::Tx& tx, const Account& a) {
  tx.query(sql::kInsertAccount,
           {a.id, a.email, a.full_name, OrNull(a.password_hash), OrNull(a.email_confirmed_at), a.created_at});
}

void SetPassword(store::Tx& tx, const std::string& account_id, const std::string& hash, const std::string& now) {
  tx.query(sql::kSetPassword, {account_id, hash, now});
}

void MarkSignedIn(store::Tx& tx, const std::string& account_id, const std::string& now) {
  tx.query(sql::kMarkSignedIn, {account_id, now});
}

// A repeated confirmation keeps the first email_confirmed_at and moves only updated_at.
void ConfirmEmail(store::Tx& tx, const std::string& account_id, const std::string& now) {
  tx.query(sql::kConfirmEmail, {account_id, now});
}

void InsertSession(store::Tx& tx, const std::string& id, const std::string& account_id, const std::string& now) {
  tx.query(sql::kInsertSession, {id, account_id, now});
}

// The session must belong to this account as well as be unrevoked; a valid id paired with another
// account counts as closed.
bool SessionOpen(store::Tx& tx, const std::string& session_id, const std::string& account_id) {
  return !tx.query(sql::kOpenSession, {session_id, account_id}).rows.empty();
}

void TouchSession(store::Tx& tx, const std::string& session_id, const std::string& now) {
  tx.query(sql::kTouchSession, {session_id, now});
}

// An already revoked session is left alone, so its first revocation time stands.
void RevokeSession(store::Tx& tx, const std::string& session_id, const std::string& now) {
  tx.query(sql::kRevokeSession, {session_id, now});
}

void RevokeAllSessions(store::Tx& tx, const std::string& account_id, const std::string& now) {
  tx.query(sql::kRevokeAllSessions, {account_id, now});
}

void RevokeOtherSessions(store::Tx& tx, const std::string& account_id, const std::string& keep_session_id,
                         const std::string& now) {
  tx.query(sql::kRevokeOtherSessions, {account_id, keep_session_id, now});
}

void InsertRefreshToken(store::Tx& tx, const std::string& token_hash, const std::string& session_id,
                        const std::string& now) {
  tx.query(sql::kInsertRefreshToken, {token_hash, session_id, now});
}

// An unused token has a null used_at, which matches no comparison, so it gives false just as an
// unknown hash does. `since` must have the same format as the stored times, because they are
// compared as text.
bool RefreshTokenUsedSince(store::Tx& tx, const std::string& token_hash, const std::string& since) {
  return !tx.query(sql::kRefreshTokenUsedSince, {token_hash, since}).rows.empty();
}

// Used tokens and revoked sessions are still returned, with their flags set, so the caller can
// tell them from an unknown hash.
std::optional<RefreshTokenRow> RefreshTokenByHash(store::Tx& tx, const std::string& token_hash) {
  const auto found = tx.query(sql::kRefreshTokenByHash, {token_hash});
  if (found.rows.empty()) return std::nullopt;
  const store::Row& r = found.rows[0];
  return RefreshTokenRow{r.text("session_id"), r.text("account_id"), r.boolean("used"), r.boolean("revoked")};
}

// False covers both an unknown hash and a token already used; RefreshTokenByHash tells them apart.
bool UseRefreshToken(store::Tx& tx, const std::string& token_hash, const std::string& now) {
  return tx.query(sql::kUseRefreshToken, {token_hash, now}).changes == 1;
}

// `now` is timestamp text while `expires_at` is Unix seconds, the unit LinkUsable compares.
void InsertLink(store::Tx& tx, const std::string& token_hash, const std::string& account_id, std::string_view kind,
                const std::string& redirect_to, const std::string& now, int64_t expires_at) {
  tx.query(sql::kInsertLink, {token_hash, account_id, std::string(kind), redirect_to, now, expires_at});
}

std::optional<LinkRow> LinkByHash(store::Tx& tx, const std::string& token_hash) {
  const auto found = tx.query(sql::kLinkByHash, {token_hash});
  if (found.rows.empty()) return std::nullopt;
  const store::Row& r = found.rows[0];
  return LinkRow{r.text("account_id"), r.text("kind"), r.text("redirect_to"), r.integer("expires_at"),
                 r.boolean("used")};
}

// A lookup showing an unused link is not enough, since another request may claim it in between;
// this result decides. Kind and expiry are not checked here.
bool UseLink(store::Tx& tx, const std::string& token_hash, const std::string& now) {
  return tx.query(sql::kUseLink, {token_hash, now}).changes == 1;
}

}  // namespace tendalia::auth::db
