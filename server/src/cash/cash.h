#pragma once
#include "api/rpc.h"

namespace tendalia::cash {

// The cash drawer of a branch: open, income and expense movements, close with a counted amount.
void Register(rpc::Registry& procedures);

}  // namespace tendalia::cash
