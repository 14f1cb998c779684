/*
 * Reads and writes the memberships table with the statements of sql.h, inside a transaction that
 * the caller opens. Nothing here asks whether the caller has the right to do so.
 */
#include "access/memberships.h"

#include "access/sql.h"
#include "core/clock.h"
#include "core/ids.h"

namespace tendalia::access {
namespace {

Member ReadMember(const store::Row& r) {
  return {r.text("id"), r.text("account_id"), r.text("role"), r.text("status"), r.text("created_at")};
}

}  // namespace

void AddMembership(store::Tx& tx, const std::string& account_id, const std::string& business_id,
                   const std::string& role, const std::string& status) {
  // The values must stay in the order of $1 to $6 in the statement; the id and the creation time
  // are made here.
  tx.query(sql::kInsertMembership, {NewUuid(), account_id, business_id, role, status, NowIso()});
}

bool RemoveMembership(store::Tx& tx, const std::string& membership_id) {
  return tx.query(sql::kDeleteMembership, {membership_id}).changes == 1;
}

bool HasAnyMembership(store::Tx& tx, const std::string& account_id) {
  return !tx.query(sql::kAnyMembership, {account_id}).rows.empty();
}

std::optional<Member> MembershipOf(store::Tx& tx, const std::string& account_id, const std::string& business_id) {
  const auto found = tx.query(sql::kMembershipOf, {account_id, business_id});
  if (found.rows.empty()) return std::nullopt;
  // One row at most: a second membership for the same account and business is refused when it is
  // added.
  return ReadMember(found.rows[0]);
}

std::vector<Member> Members(store::Tx& tx, const std::string& business_id) {
  std::vector<Member> out;
  for (const auto& r : tx.query(sql::kMembers, {business_id}).rows) out.push_back(ReadMember(r));
  return out;
}

void ActivateInvitedMemberships(store::Tx& tx, const std::string& account_id) {
  tx.query(sql::kActivateInvited, {account_id});
}

}  // namespace tendalia::access
