#pragma once
#include "api/rpc.h"

namespace tendalia::purchasing {

// create_purchase_order, list_purchase_orders, get_purchase_order_items, receive_purchase_order.
void Register(rpc::Registry& procedures);

}  // namespace tendalia::purchasing
