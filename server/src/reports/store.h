#pragma once
// What the business report reads besides the figures the dashboard shares, as typed rows.

#include <cstdint>
#include <string>
#include <vector>

#include "store/database.h"

namespace tendalia::reports {

struct ProductRow {
  std::string name;
  int64_t units_milli = 0, revenue_cents = 0, cost_cents = 0;
};
// Each product sold in the branch over the days, net of returns; a product whose every unit came
// back is left out. Largest revenue first, then by name.
std::vector<ProductRow> ProductsSold(store::Tx& tx, const std::string& branch_id, const std::string& from_day,
                                     const std::string& to_day);

struct PaymentRow {
  std::string method;
  int64_t count = 0, amount_cents = 0, refunded_cents = 0, rounding_cents = 0;
};
// The payments of the branch's sales over the days, by method, with what returns gave back by
// each and the cash rounding (on cash); largest amount first.
std::vector<PaymentRow> PaymentsByMethod(store::Tx& tx, const std::string& branch_id, const std::string& from_day,
                                         const std::string& to_day);

}  // namespace tendalia::reports
