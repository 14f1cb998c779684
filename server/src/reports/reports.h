#pragma once
#include "api/rpc.h"

namespace tendalia::reports {

// get_business_report: the money summary of a branch over a period with its detail tables.
void Register(rpc::Registry& procedures);

}  // namespace tendalia::reports
