#pragma once
// The statements of the audit log. Valid on SQLite and PostgreSQL alike.

namespace tendalia::audit::sql {

// Takes the business's next number and answers the hash to continue from: the head row stays
// locked until the caller's write ends, so the next writer waits and reads this one's hash.
inline constexpr const char* kTakeNext =
    "INSERT INTO audit_heads (business_id, last_seq, last_hash) VALUES ($1, 1, $2) "
    "ON CONFLICT (business_id) DO UPDATE SET last_seq = audit_heads.last_seq + 1 RETURNING last_seq, last_hash";
inline constexpr const char* kMoveHead = "UPDATE audit_heads SET last_hash = $2 WHERE business_id = $1";
inline constexpr const char* kInsert =
    "INSERT INTO audit_events (business_id, seq, occurred_at, actor_account_id, actor_role, actor_name, action, "
    "subject_kind, subject_id, subject_label, before_values, after_values, reason, prev_hash, hash) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15)";

// Newest first, a page at a time after the number `$7` (0: from the newest). `$6` is a LIKE pattern
// over the subject, the person and the reason ('' for none).
inline constexpr const char* kList =
    "SELECT business_id, seq, occurred_at, actor_account_id, actor_role, actor_name, action, subject_kind, "
    "subject_id, subject_label, before_values, after_values, reason, prev_hash, hash "
    "FROM audit_events WHERE business_id = $1 AND occurred_at >= $2 AND occurred_at < $3 "
    "AND ($4 = '' OR actor_account_id = $4) AND ($5 = '' OR action = $5) "
    "AND ($6 = '' OR lower(subject_label) LIKE $6 OR lower(actor_name) LIKE $6 OR lower(COALESCE(reason, '')) LIKE $6) "
    "AND ($7 = 0 OR seq < $7) ORDER BY seq DESC LIMIT $8";

// Every chain, or one, in number order.
inline constexpr const char* kAllEvents =
    "SELECT business_id, seq, occurred_at, actor_account_id, actor_role, actor_name, action, subject_kind, "
    "subject_id, subject_label, before_values, after_values, reason, prev_hash, hash "
    "FROM audit_events ORDER BY business_id, seq";
inline constexpr const char* kEventsOf =
    "SELECT business_id, seq, occurred_at, actor_account_id, actor_role, actor_name, action, subject_kind, "
    "subject_id, subject_label, before_values, after_values, reason, prev_hash, hash "
    "FROM audit_events WHERE business_id = $1 ORDER BY seq";

inline constexpr const char* kAllHeads =
    "SELECT business_id, last_seq, last_hash FROM audit_heads ORDER BY business_id";
inline constexpr const char* kHeadOf =
    "SELECT business_id, last_seq, last_hash FROM audit_heads WHERE business_id = $1";

}  // namespace tendalia::audit::sql
