#pragma once
#include "api/rpc.h"

namespace tendalia::customers {

// The customer register's reads (the point of sale picks a customer from it).
void Register(rpc::Registry& procedures);

}  // namespace tendalia::customers
