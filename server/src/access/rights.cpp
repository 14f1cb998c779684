#include "access/rights.h"

#include "access/roles.h"
#include "core/error.h"

namespace tendalia::access {
namespace {
constexpr const char* kActiveMemberships =
    "SELECT business_id, role FROM memberships WHERE account_id = $1 AND status = 'active' ORDER BY created_at, id";
constexpr const char* kActiveMembership =
    "SELECT role FROM memberships WHERE account_id = $1 AND business_id = $2 AND status = 'active'";
}  // namespace

std::vector<Membership> ActiveMemberships(store::Connection& conn, const Caller& caller) {
  std::vector<Membership> out;
  if (!caller.signed_in()) return out;
  for (const auto& row : conn.query(kActiveMemberships, {caller.account_id}).rows) {
    out.push_back({row.text(0), row.text(1)});
  }
  return out;
}

std::string Require(store::Connection& conn, const Caller& caller, const std::string& business_id,
                    const std::string& code) {
  if (!caller.signed_in()) throw Forbidden("Se necesita una sesión iniciada.");
  const auto found = conn.query(kActiveMembership, {caller.account_id, business_id});
  if (found.rows.empty()) throw Forbidden("No perteneces a este negocio.");
  const std::string role = found.rows[0].text(0);
  if (!code.empty() && !RoleGrants(role, code)) throw Forbidden("Tu rol no permite esta acción (" + code + ").");
  return role;
}

std::vector<std::string> BusinessesWith(store::Connection& conn, const Caller& caller, const std::string& code) {
  std::vector<std::string> out;
  for (const auto& m : ActiveMemberships(conn, caller)) {
    if (code.empty() || RoleGrants(m.role, code)) out.push_back(m.business_id);
  }
  return out;
}

}  // namespace tendalia::access
