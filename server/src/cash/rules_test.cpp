#include "cash/rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace tendalia::cash {
namespace {

TEST(CashRules, ExpectedCashCountsEveryFlowOnce) {
  struct Case {
    DrawerFlows flows;
    int64_t expected;
  };
  const std::vector<Case> cases = {
      {{.opening = 5000000}, 5000000},
      {{.opening = 5000000, .income = 100000, .expense = 250000}, 4850000},
      // A sale paid in cash, then given back in the same session: the drawer is where it began.
      {{.opening = 1000000, .sales_cash = 199000, .refunded_cash = 199000}, 1000000},
      // Cash given back for a sale of an earlier session leaves the drawer.
      {{.opening = 1000000, .refunded_cash = 50000}, 950000},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpectedCash(c.flows), c.expected);
}

TEST(CashRules, AmountsAndMovementTypes) {
  EXPECT_FALSE(AmountProblem(0, false).has_value());  // an empty drawer may open
  EXPECT_TRUE(AmountProblem(0, true).has_value());    // a movement moves something
  EXPECT_TRUE(AmountProblem(-1, false).has_value());
  EXPECT_TRUE(AmountProblem(std::nullopt, false).has_value());  // 1.005 typed
  EXPECT_FALSE(AmountProblem(1, true).has_value());
  EXPECT_TRUE(IsMovementType("income"));
  EXPECT_TRUE(IsMovementType("expense"));
  EXPECT_FALSE(IsMovementType("sale"));
  EXPECT_FALSE(IsMovementType("Income"));
}

}  // namespace
}  // namespace tendalia::cash
