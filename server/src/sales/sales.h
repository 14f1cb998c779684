#pragma once
#include "api/rest.h"
#include "api/rpc.h"

namespace tendalia::sales {

// Sales, receipts, history, cancellation, returns and the dashboard.
void Register(rpc::Registry& procedures, rest::Registry& tables);

}  // namespace tendalia::sales
