#pragma once

namespace tendalia::mail::sql {

inline constexpr const char* kQueue =
    "INSERT INTO mail_outbox (id, recipient, subject, body, status, created_at, attempts, next_attempt_at, "
    "attachments) "
    "VALUES ($1, $2, $3, $4, 'pending', $5, 0, $5, $6)";

// Claiming is one conditional update checked by its answer: of several servers sharing the
// database, only one sees the row come back.
inline constexpr const char* kDue =
    "SELECT id FROM mail_outbox WHERE status = 'pending' AND next_attempt_at <= $1 "
    "AND (claimed_until IS NULL OR claimed_until < $1) ORDER BY next_attempt_at, id LIMIT 8";
inline constexpr const char* kClaim =
    "UPDATE mail_outbox SET claimed_until = $3, attempts = attempts + 1 "
    "WHERE id = $1 AND status = 'pending' AND next_attempt_at <= $2 AND (claimed_until IS NULL OR claimed_until < $2) "
    "RETURNING id, recipient, subject, body, attempts, attachments";

inline constexpr const char* kSent =
    "UPDATE mail_outbox SET status = 'sent', sent_at = $2, body = '', attachments = NULL, next_attempt_at = NULL, "
    "claimed_until = NULL, "
    "last_error = NULL WHERE id = $1";
inline constexpr const char* kRetryLater =
    "UPDATE mail_outbox SET last_error = $2, next_attempt_at = $3, claimed_until = NULL WHERE id = $1";
inline constexpr const char* kGiveUp =
    "UPDATE mail_outbox SET status = 'failed', last_error = $2, body = '', attachments = NULL, next_attempt_at = NULL, "
    "claimed_until = NULL WHERE id = $1";

inline constexpr const char* kList =
    "SELECT id, recipient, subject, status, created_at, attempts, next_attempt_at, last_error, sent_at "
    "FROM mail_outbox ORDER BY created_at, id";
inline constexpr const char* kListFailed =
    "SELECT id, recipient, subject, status, created_at, attempts, next_attempt_at, last_error, sent_at "
    "FROM mail_outbox WHERE status = 'failed' OR (status = 'pending' AND last_error IS NOT NULL) "
    "ORDER BY created_at, id";

}  // namespace tendalia::mail::sql
