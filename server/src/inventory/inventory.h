#pragma once
#include "api/rpc.h"

namespace tendalia::inventory {

// list_inventory, list_inventory_movements, adjust_inventory.
void Register(rpc::Registry& procedures);
// transfer_stock.
void RegisterTransfers(rpc::Registry& procedures);

}  // namespace tendalia::inventory
