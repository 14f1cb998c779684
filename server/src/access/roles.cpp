/*
 * Holds the fixed table of roles and answers which permission codes each one grants. Lookups go
 * through Find, which compares the role exactly, and an unknown role ends up with no codes and no
 * label. Both lists are function-local statics, built on first use and never changed, so the
 * references and pointers handed out stay valid.
 */
#include "access/roles.h"

#include <algorithm>
#include <map>

namespace tendalia::access {
namespace {

struct Role {
  const char* code;
  const char* label;
  std::vector<std::string> codes;
};

std::vector<std::string> ReadCodes() {
  std::vector<std::string> out;
  // Filters the full list, so a new .read code reaches the viewer role by itself; of the nine
  // present ones, eight pass.
  for (const auto& code : AllPermissionCodes()) {
    // The audit log is the owner's check on everyone else, consultation users included.
    if (code.ends_with(".read") && code != "audit.read") out.push_back(code);
  }
  return out;
}

const std::vector<Role>& Roles() {
  // admin takes the whole list, so new codes reach it without an edit here; cashier and inventory
  // need theirs added by hand.
  static const std::vector<Role> kRoles = {
      {"admin", "Administrador", AllPermissionCodes()},
      {"cashier",
       "Vendedor o cajero",
       {"sales.create", "sales.read", "customers.read", "customers.manage", "products.read", "inventory.read"}},
      {"inventory",
       "Encargado de inventario",
       {"products.read", "products.manage", "inventory.read", "inventory.manage", "purchases.read",
        "purchases.manage"}},
      {"viewer", "Usuario de consulta", ReadCodes()},
  };
  return kRoles;
}

const Role* Find(std::string_view role) {
  const auto& roles = Roles();
  const auto it = std::find_if(roles.begin(), roles.end(), [&](const Role& r) { return r.code == role; });
  return it == roles.end() ? nullptr : &*it;
}

}  // namespace

const std::vector<std::string>& AllPermissionCodes() {
  static const std::vector<std::string> kCodes = {
      "sales.create",     "sales.read",       "sales.cancel",    "customers.read",  "customers.manage",
      "purchases.read",   "purchases.manage", "expenses.read",   "expenses.manage", "payroll.read",
      "payroll.manage",   "reports.read",     "products.read",   "products.manage", "inventory.read",
      "inventory.manage", "users.manage",     "settings.manage", "audit.read"};
  return kCodes;
}

bool IsRole(std::string_view role) { return Find(role) != nullptr; }

const std::vector<std::string>& PermissionCodes(std::string_view role) {
  // A static empty list, because the function returns a reference.
  static const std::vector<std::string> kNone;
  const auto* r = Find(role);
  return r ? r->codes : kNone;
}

bool RoleGrants(std::string_view role, std::string_view code) {
  const auto& codes = PermissionCodes(role);
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

std::optional<std::string> RoleLabel(std::string_view role) {
  const auto* r = Find(role);
  if (!r) return std::nullopt;
  return r->label;
}

}  // namespace tendalia::access
