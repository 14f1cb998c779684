#pragma once
// The branches of a business as every other area checks them: one question, asked the same way
// everywhere, inside the caller's transaction.

#include <string>

#include "store/database.h"

namespace tendalia::workspace {

// kActive for new work (a sale, a drawer, stock); kAny where the branch's past still counts (an
// offline sale made before the branch was closed, figures of an old branch).
enum class BranchState { kActive, kAny };

struct Branch {
  std::string id;
  std::string name;
  bool is_active = false;
};

// The branch when it belongs to the business and is in the asked state; otherwise refuses with
// INVALID_BRANCH.
Branch RequireBranch(store::Tx& tx, const std::string& business_id, const std::string& branch_id, BranchState state);

}  // namespace tendalia::workspace
