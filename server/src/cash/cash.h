#pragma once
#include <string>

#include "api/rpc.h"

namespace tendalia::cash {

// The cash drawer of a branch: open, income and expense movements, close with a counted amount.
void Register(rpc::Registry& procedures);

// Whether the branch's drawer is open now (a branch being closed names it first).
bool HasOpenSession(store::Tx& tx, const std::string& business_id, const std::string& branch_id);

}  // namespace tendalia::cash
