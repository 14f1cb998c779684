/*
 * Pins down which codes the four roles grant and how they are labelled, so that a change to the
 * role table shows up here. The cases mix granted and refused codes, because a role that grants
 * too much must fail as well.
 */
#include "access/roles.h"

#include <gtest/gtest.h>

namespace tendalia::access {
namespace {

// The grants the interface's menus depend on, one row per role and code that matters.
TEST(Roles, GrantTheDocumentedCodes) {
  struct Case {
    const char* role;
    const char* code;
    bool granted;
  };
  // owner is no role and Admin differs by its capital, so both grant nothing: names are matched
  // exactly.
  const Case cases[] = {
      {"admin", "users.manage", true},
      {"admin", "settings.manage", true},
      {"admin", "sales.cancel", true},
      {"cashier", "sales.create", true},
      {"cashier", "customers.manage", true},
      {"cashier", "sales.cancel", false},
      {"cashier", "products.manage", false},
      {"inventory", "inventory.manage", true},
      {"inventory", "purchases.manage", true},
      {"inventory", "sales.read", false},
      {"viewer", "reports.read", true},
      {"viewer", "payroll.read", true},
      {"viewer", "sales.create", false},
      {"viewer", "settings.manage", false},
      {"owner", "sales.read", false},
      {"Admin", "sales.read", false},
      // The audit log is read by administrators only.
      {"admin", "audit.read", true},
      {"cashier", "audit.read", false},
      {"inventory", "audit.read", false},
      {"viewer", "audit.read", false},
  };
  for (const auto& c : cases) EXPECT_EQ(RoleGrants(c.role, c.code), c.granted) << c.role << " " << c.code;
  // admin is checked by count and viewer by suffix, so new codes are covered without new rows.
  EXPECT_EQ(PermissionCodes("admin").size(), AllPermissionCodes().size());
  for (const auto& code : PermissionCodes("viewer")) EXPECT_TRUE(code.ends_with(".read")) << code;
}

TEST(Roles, LabelsAsTheUsersScreenShowsThem) {
  EXPECT_EQ(RoleLabel("admin"), "Administrador");
  EXPECT_EQ(RoleLabel("cashier"), "Vendedor o cajero");
  EXPECT_EQ(RoleLabel("inventory"), "Encargado de inventario");
  EXPECT_EQ(RoleLabel("viewer"), "Usuario de consulta");
  // An unknown role has no label at all, rather than an empty one.
  EXPECT_FALSE(RoleLabel("owner"));
}

}  // namespace
}  // namespace tendalia::access
