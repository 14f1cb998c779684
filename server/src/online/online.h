#pragma once
// Online sales: the public storefront, the orders its customers send and their conversion into
// sales.

#include <string>
#include <vector>

#include "api/rpc.h"

namespace tendalia::online {

void Register(rpc::Registry& procedures);

// A few orders from the demo shop's storefront, one still pending, one accepted and one rejected,
// of the given products (at least three, stocked in its first branch).
void AddDemoOrders(Services& services, const Caller& admin, const std::string& business_id,
                   const std::vector<std::string>& product_ids);

// create_public_order as a customer's phone calls it, the sender taken from `ctx.client_address`;
// the demo shop places its sample orders through it.
rpc::Reply CreatePublicOrder(Context& ctx, const rpc::Args& args);

}  // namespace tendalia::online
