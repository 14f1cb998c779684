#pragma once
#include <string_view>

#include "api/rest.h"
#include "api/rpc.h"
#include "core/clock.h"

namespace tendalia::sales {

// Records a sale (the arguments of create_sale_v2) as made at `when`: the procedure passes now; the
// demo shop uses it to lay out weeks of past sales.
rpc::Reply CreateSaleAt(Context& ctx, const rpc::Args& args, Clock::time_point when);

// The payment method codes of the whole system (cash, debit_card, credit_card, transfer, other):
// what a sale or an expense may be paid with.
bool IsPaymentMethod(std::string_view method);

// Sales, receipts, history, cancellation, returns and the dashboard.
void Register(rpc::Registry& procedures, rest::Registry& tables);

}  // namespace tendalia::sales
