#pragma once
// The rules of the business report, over plain values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tendalia::reports {

// A report covers at most ten years, from its first day to its last: why the two days cannot
// make a period, or nothing. Both are "YYYY-MM-DD".
std::optional<std::string> PeriodProblem(std::string_view from_day, std::string_view to_day);

// One sale line of a sale that was not cancelled, with what its sale took.
struct SoldLine {
  int64_t quantity_milli = 0, returned_milli = 0, line_total_cents = 0, unit_cost_cents = 0;
  int64_t sale_net_cents = 0, sale_subtotal_cents = 0;
};
// What one product sold, net of returns. Revenue is each line's share of its sale's revenue (the
// sale's total less VAT, after the discount): the line total over the sale's subtotal, for the
// units that were not returned. It is added up unrounded and rounded to cents once per product,
// so the products' revenues add up to the summary's revenue within a cent or so per product.
struct ProductSales {
  int64_t units_milli = 0, cost_cents = 0;
  double revenue_cents = 0;
};
void AddLine(ProductSales& product, const SoldLine& line);
int64_t RoundedCents(double cents);

// The stock status words the inventory screen shows: out of stock at zero or below, low at or
// below the minimum.
std::string_view StockStatus(int64_t quantity_milli, int64_t minimum_milli);

}  // namespace tendalia::reports
