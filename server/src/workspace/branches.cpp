#include "workspace/branches.h"

#include "core/error.h"
#include "workspace/store.h"

namespace tendalia::workspace {

Branch RequireBranch(store::Tx& tx, const std::string& business_id, const std::string& branch_id, BranchState state) {
  const auto branch = BranchOfBusiness(tx, business_id, branch_id);
  if (!branch) throw Refusal("INVALID_BRANCH", "la sucursal no existe en este negocio.");
  if (state == BranchState::kActive && !branch->is_active) {
    throw Refusal("INVALID_BRANCH", "la sucursal no está activa.");
  }
  return *branch;
}

}  // namespace tendalia::workspace
