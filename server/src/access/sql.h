/*
 * Holds the SQL statements on the memberships table, with values bound by position as $1, $2 and
 * so on, so callers must pass their parameters in that order.
 */
#pragma once

namespace tendalia::access::sql {

// The id breaks ties between equal creation times, so the order stays the same from run to run.
inline constexpr const char* kActiveMemberships =
    "SELECT business_id, role, created_at FROM memberships WHERE account_id = $1 AND status = 'active' "
    "ORDER BY created_at, id";
inline constexpr const char* kActiveMembership =
    "SELECT role FROM memberships WHERE account_id = $1 AND business_id = $2 AND status = 'active'";

inline constexpr const char* kInsertMembership =
    "INSERT INTO memberships (id, account_id, business_id, role, status, created_at) VALUES ($1, $2, $3, $4, $5, $6)";
inline constexpr const char* kAnyMembership = "SELECT 1 FROM memberships WHERE account_id = $1 LIMIT 1";
// No status filter here, so an invited membership is found too.
inline constexpr const char* kMembershipOf =
    "SELECT id, account_id, role, status, created_at FROM memberships WHERE account_id = $1 AND business_id = $2";
inline constexpr const char* kMembers =
    "SELECT id, account_id, role, status, created_at FROM memberships WHERE business_id = $1 ORDER BY created_at, id";
inline constexpr const char* kDeleteMembership = "DELETE FROM memberships WHERE id = $1";
inline constexpr const char* kActivateInvited =
    "UPDATE memberships SET status = 'active' WHERE account_id = $1 AND status = 'invited'";

}  // namespace tendalia::access::sql
