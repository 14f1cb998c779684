/*
 * Turns a caller's active memberships into answers about what they may do. The SQL filters by
 * account and active status, and RoleGrants then decides whether the role holds the code. Invited
 * members count as outsiders throughout.
 */
#include "access/rights.h"

#include "access/roles.h"
#include "access/sql.h"
#include "core/error.h"

namespace tendalia::access {

std::vector<Membership> ActiveMemberships(store::Tx& tx, const Caller& caller) {
  std::vector<Membership> out;
  // Nobody gets an empty list without a query.
  if (!caller.signed_in()) return out;
  for (const auto& row : tx.query(sql::kActiveMemberships, {caller.account_id}).rows) {
    out.push_back({row.text("business_id"), row.text("role"), row.text("created_at")});
  }
  return out;
}

std::string Require(store::Tx& tx, const Caller& caller, const std::string& business_id, const std::string& code) {
  if (!caller.signed_in()) throw Forbidden("Se necesita una sesión iniciada.");
  const auto found = tx.query(sql::kActiveMembership, {caller.account_id, business_id});
  if (found.rows.empty()) throw Forbidden("No perteneces a este negocio.");
  const std::string role = found.rows[0].text("role");
  // An empty code skips the role test, so active membership is enough; otherwise an unknown role
  // grants nothing and is refused.
  if (!code.empty() && !RoleGrants(role, code)) throw Forbidden("Tu rol no permite esta acción (" + code + ").");
  return role;
}

std::vector<std::string> BusinessesWith(store::Tx& tx, const Caller& caller, const std::string& code) {
  std::vector<std::string> out;
  for (const auto& m : ActiveMemberships(tx, caller)) {
    if (code.empty() || RoleGrants(m.role, code)) out.push_back(m.business_id);
  }
  return out;
}

}  // namespace tendalia::access
