#pragma once
#include <cstdint>
#include <string>

#include "api/rpc.h"

namespace tendalia::inventory {

// list_inventory, list_inventory_movements, adjust_inventory.
void Register(rpc::Registry& procedures);
// transfer_stock.
void RegisterTransfers(rpc::Registry& procedures);

// How many products have stock (above or below zero) in the branch.
int64_t StockedProductCount(store::Tx& tx, const std::string& business_id, const std::string& branch_id);

}  // namespace tendalia::inventory
