#include "workspace/branches.h"

#include "core/error.h"

namespace tendalia::workspace {
namespace {
constexpr const char* kBranchOfBusiness = "SELECT id, name, is_active FROM branches WHERE id = $1 AND business_id = $2";
}

Branch RequireBranch(store::Tx& tx, const std::string& business_id, const std::string& branch_id, BranchState state) {
  const auto found = tx.query(kBranchOfBusiness, {branch_id, business_id});
  if (found.rows.empty()) throw Refusal("INVALID_BRANCH", "la sucursal no existe en este negocio.");
  const auto& row = found.rows[0];
  Branch branch{row.text("id"), row.text("name"), row.boolean("is_active")};
  if (state == BranchState::kActive && !branch.is_active) {
    throw Refusal("INVALID_BRANCH", "la sucursal no está activa.");
  }
  return branch;
}

}  // namespace tendalia::workspace
