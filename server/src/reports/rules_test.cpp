#include "reports/rules.h"

#include <gtest/gtest.h>

namespace tendalia::reports {
namespace {

TEST(ReportPeriod, TakesRealDaysInOrderUpToTenYears) {
  const struct {
    const char *from, *to;
    bool ok;
  } cases[] = {
      {"2026-03-01", "2026-03-31", true},  {"2026-03-31", "2026-03-31", true}, {"2026-03-31", "2026-03-30", false},
      {"2026-02-01", "2026-02-29", false}, {"2028-02-01", "2028-02-29", true}, {"2016-01-01", "2025-12-31", true},
      {"2016-01-01", "2026-01-08", false},
  };
  for (const auto& c : cases) EXPECT_EQ(!PeriodProblem(c.from, c.to), c.ok) << c.from << " " << c.to;
}

// A line's revenue is its share of the sale's net for the units that stayed sold.
TEST(ReportProducts, AddsLinesNetOfReturns) {
  ProductSales p;
  // 3 at $1,190 in a sale of $3,570 whose net is $3,000; one came back.
  AddLine(p, {.quantity_milli = 3000,
              .returned_milli = 1000,
              .line_total_cents = 357000,
              .unit_cost_cents = 70000,
              .sale_net_cents = 300000,
              .sale_subtotal_cents = 357000});
  // 2 of a $2,975 sale discounted to a net of $2,415.97.
  AddLine(p, {.quantity_milli = 2000,
              .returned_milli = 0,
              .line_total_cents = 238000,
              .unit_cost_cents = 70000,
              .sale_net_cents = 241597,
              .sale_subtotal_cents = 297500});
  // Everything returned: nothing left.
  AddLine(p, {.quantity_milli = 1500,
              .returned_milli = 1500,
              .line_total_cents = 178500,
              .unit_cost_cents = 70000,
              .sale_net_cents = 150000,
              .sale_subtotal_cents = 178500});
  EXPECT_EQ(p.units_milli, 4000);
  EXPECT_EQ(p.cost_cents, 280000);
  EXPECT_EQ(RoundedCents(p.revenue_cents), 200000 + 193278);
}

TEST(ReportInventory, StatusWords) {
  EXPECT_EQ(StockStatus(0, 0), "Agotado");
  EXPECT_EQ(StockStatus(-1000, 5000), "Agotado");
  EXPECT_EQ(StockStatus(5000, 5000), "Stock bajo");
  EXPECT_EQ(StockStatus(5001, 5000), "Normal");
  EXPECT_EQ(StockStatus(1, 0), "Normal");
}

}  // namespace
}  // namespace tendalia::reports
