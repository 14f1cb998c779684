/*
 * Pins the period limits, the month split, the cent rounding and the stock words with tables of
 * values that sit on or next to each boundary. The functions under test are pure, so the cases
 * need no setup and their order doesn't matter.
 */
#include "reports/rules.h"

#include <gtest/gtest.h>

namespace tendalia::reports {
namespace {

TEST(ReportPeriod, TakesRealDaysInOrderUpToTenYears) {
  // The last two cases straddle the length limit: 3653 days pass, while ending on 2026-01-08 makes
  // 3661, one more than allowed.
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

TEST(ReportPeriod, ReadsWholeMonthsAndTheDaysAtItsEdges) {
  using Days = std::vector<std::pair<std::string, std::string>>;
  // Null month names mean no whole month is expected. The same 1 to 28 February is a whole month
  // in 2026 but only loose days in 2024, a leap year.
  const struct {
    const char *from, *to, *first_month, *last_month;
    Days days;
  } cases[] = {
      {"2026-03-01", "2026-03-31", "2026-03", "2026-03", {}},
      {"2025-12-15", "2026-12-14", "2026-01", "2026-11", {{"2025-12-15", "2025-12-31"}, {"2026-12-01", "2026-12-14"}}},
      {"2026-02-01", "2026-02-28", "2026-02", "2026-02", {}},
      {"2024-02-01", "2024-02-28", nullptr, nullptr, {{"2024-02-01", "2024-02-28"}}},
      {"2024-01-31", "2024-03-01", "2024-02", "2024-02", {{"2024-01-31", "2024-01-31"}, {"2024-03-01", "2024-03-01"}}},
      {"2026-03-02", "2026-04-30", "2026-04", "2026-04", {{"2026-03-02", "2026-03-31"}}},
      {"2026-03-10", "2026-03-20", nullptr, nullptr, {{"2026-03-10", "2026-03-20"}}},
      {"2026-03-31", "2026-04-01", nullptr, nullptr, {{"2026-03-31", "2026-04-01"}}},
  };
  for (const auto& c : cases) {
    const auto parts = SplitIntoMonths(c.from, c.to);
    // Stops here on a mismatch, so the null names are never compared as text.
    ASSERT_EQ(parts.months.has_value(), c.first_month != nullptr) << c.from;
    if (parts.months) {
      EXPECT_EQ(parts.months->first, c.first_month) << c.from;
      EXPECT_EQ(parts.months->second, c.last_month) << c.from;
    }
    EXPECT_EQ(parts.days, c.days) << c.from;
  }
}

TEST(ReportProducts, RoundsThousandthsOfACentOnce) {
  // 499 and 500 sit on either side of the half, and the negative pair shows the same rounding
  // mirrored around zero.
  const struct {
    int64_t millicents, cents;
  } cases[] = {{0, 0}, {499, 0}, {500, 1}, {193277'500, 193278}, {-500, -1}, {-499, 0}};
  for (const auto& c : cases) EXPECT_EQ(CentsOfMillicents(c.millicents), c.cents) << c.millicents;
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
