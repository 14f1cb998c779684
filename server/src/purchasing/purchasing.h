#pragma once
#include <cstdint>
#include <string>

#include "api/rpc.h"

namespace tendalia::purchasing {

// create_purchase_order, list_purchase_orders, get_purchase_order_items, receive_purchase_order,
// cancel_purchase_order.
void Register(rpc::Registry& procedures);

// How many orders of the branch still wait for goods (pending or partial).
int64_t OpenOrderCount(store::Tx& tx, const std::string& business_id, const std::string& branch_id);

}  // namespace tendalia::purchasing
