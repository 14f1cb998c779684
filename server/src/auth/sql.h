#pragma once

namespace tendalia::auth::sql {

inline constexpr const char* kAccountByEmail =
    "SELECT id, email, full_name, password_hash, email_confirmed_at, last_sign_in_at, created_at, updated_at "
    "FROM accounts WHERE email = $1";
inline constexpr const char* kAccountById =
    "SELECT id, email, full_name, password_hash, email_confirmed_at, last_sign_in_at, created_at, updated_at "
    "FROM accounts WHERE id = $1";
inline constexpr const char* kInsertAccount =
    "INSERT INTO accounts (id, email, full_name, password_hash, email_confirmed_at, created_at, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $6)";
// Takes the account's row lock until commit: two writes on behalf of one person run one after the other.
inline constexpr const char* kLockAccount = "UPDATE accounts SET updated_at = updated_at WHERE id = $1";
inline constexpr const char* kSetPassword = "UPDATE accounts SET password_hash = $2, updated_at = $3 WHERE id = $1";
inline constexpr const char* kMarkSignedIn = "UPDATE accounts SET last_sign_in_at = $2, updated_at = $2 WHERE id = $1";
inline constexpr const char* kConfirmEmail =
    "UPDATE accounts SET email_confirmed_at = COALESCE(email_confirmed_at, $2), updated_at = $2 WHERE id = $1";

inline constexpr const char* kInsertSession =
    "INSERT INTO auth_sessions (id, account_id, created_at) VALUES ($1, $2, $3)";
inline constexpr const char* kOpenSession =
    "SELECT 1 FROM auth_sessions WHERE id = $1 AND account_id = $2 AND revoked_at IS NULL";
inline constexpr const char* kRevokeSession =
    "UPDATE auth_sessions SET revoked_at = $2 WHERE id = $1 AND revoked_at IS NULL";
inline constexpr const char* kRevokeAllSessions =
    "UPDATE auth_sessions SET revoked_at = $2 WHERE account_id = $1 AND revoked_at IS NULL";
inline constexpr const char* kRevokeOtherSessions =
    "UPDATE auth_sessions SET revoked_at = $3 WHERE account_id = $1 AND id <> $2 AND revoked_at IS NULL";
inline constexpr const char* kTouchSession = "UPDATE auth_sessions SET refreshed_at = $2 WHERE id = $1";

inline constexpr const char* kInsertRefreshToken =
    "INSERT INTO refresh_tokens (token_hash, session_id, created_at) VALUES ($1, $2, $3)";
inline constexpr const char* kRefreshTokenByHash =
    "SELECT t.session_id, t.used_at IS NOT NULL AS used, s.account_id, s.revoked_at IS NOT NULL AS revoked "
    "FROM refresh_tokens t "
    "JOIN auth_sessions s ON s.id = t.session_id WHERE t.token_hash = $1";
// Conditional, and checked by its count: of two refreshes racing with one token, one wins.
inline constexpr const char* kUseRefreshToken =
    "UPDATE refresh_tokens SET used_at = $2 WHERE token_hash = $1 AND used_at IS NULL";

// Timestamps are ISO 8601 in one format, so their text order is their time order.
inline constexpr const char* kRefreshTokenUsedSince =
    "SELECT 1 FROM refresh_tokens WHERE token_hash = $1 AND used_at > $2";

inline constexpr const char* kInsertLink =
    "INSERT INTO one_time_tokens (token_hash, account_id, kind, redirect_to, created_at, expires_at) "
    "VALUES ($1, $2, $3, $4, $5, $6)";
inline constexpr const char* kLinkByHash =
    "SELECT account_id, kind, redirect_to, expires_at, used_at IS NOT NULL AS used FROM one_time_tokens "
    "WHERE token_hash = $1";
// Conditional, and checked by its count: a link opened twice at once signs in once.
inline constexpr const char* kUseLink =
    "UPDATE one_time_tokens SET used_at = $2 WHERE token_hash = $1 AND used_at IS NULL";

// Server-wide settings such as the token-signing secret: the first offer stays, later ones are dropped.
inline constexpr const char* kOfferSetting =
    "INSERT INTO server_settings (name, value, created_at) VALUES ($1, $2, $3) ON CONFLICT (name) DO NOTHING";
inline constexpr const char* kStoredSetting = "SELECT value FROM server_settings WHERE name = $1";

}  // namespace tendalia::auth::sql
