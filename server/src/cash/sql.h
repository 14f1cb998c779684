#pragma once
// The cash area's statements. Columns are named (or aliased) as store.cpp reads them.

namespace tendalia::cash::sql {

inline constexpr const char* kOpenSessionOfBranch =
    "SELECT id, branch_id, opening_cents, opened_at, closed_at FROM cash_sessions WHERE branch_id = $1 "
    "AND business_id = $2 AND closed_at IS NULL";
// The drawers a user may work: every open branch, and a closed one while its drawer is still open
// (it was closed with the day under way; the drawer is counted and closed there).
inline constexpr const char* kCashBranches =
    "SELECT b.id, b.name FROM branches b WHERE b.business_id = $1 AND (b.is_active = TRUE OR EXISTS ("
    "SELECT 1 FROM cash_sessions s WHERE s.business_id = b.business_id AND s.branch_id = b.id AND s.closed_at IS "
    "NULL)) "
    "ORDER BY b.is_active DESC, b.created_at, b.id";
inline constexpr const char* kSession =
    "SELECT id, branch_id, opening_cents, opened_at, closed_at FROM cash_sessions WHERE id = $1 AND business_id = $2";
// At most one open drawer per branch: the partial unique index decides, whatever the concurrency.
inline constexpr const char* kOpen =
    "INSERT INTO cash_sessions (id, business_id, branch_id, opening_cents, opened_by, opened_at) "
    "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (branch_id) WHERE closed_at IS NULL DO NOTHING";
inline constexpr const char* kMovement =
    "INSERT INTO cash_movements (id, session_id, type, amount_cents, reason, created_by, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7)";
inline constexpr const char* kHandMovements =
    "SELECT COALESCE(SUM(CASE WHEN type = 'income' THEN amount_cents ELSE 0 END), 0) AS income, "
    "COALESCE(SUM(CASE WHEN type = 'expense' THEN amount_cents ELSE 0 END), 0) AS expense "
    "FROM cash_movements WHERE session_id = $1";
inline constexpr const char* kClose =
    "UPDATE cash_sessions SET closed_at = $2, closed_by = $3, expected_cents = $4, counted_cents = $5, "
    "difference_cents = $6, notes = $7 WHERE id = $1 AND closed_at IS NULL";

inline constexpr const char* kDrawerOpening =
    "INSERT INTO cash_drawer_openings (id, session_id, opened_by, opened_at) VALUES ($1, $2, $3, $4)";
inline constexpr const char* kDrawerOpenings =
    "SELECT COUNT(*) AS openings FROM cash_drawer_openings WHERE session_id = $1";

}  // namespace tendalia::cash::sql
