#include "purchasing/rules.h"

#include <gtest/gtest.h>

#include "core/error.h"

namespace tendalia::purchasing {
namespace {

// Totals: each line rounded to cents, the sum to whole pesos (half up).
TEST(PurchasingRules, OrderTotal) {
  struct Case {
    std::vector<OrderLine> lines;
    int64_t additional, total;
  } cases[] = {
      {{{10'000, 100'000}, {2'500, 35'000}}, 500'000, 1'587'500},  // 10 × $1.000 + 2,5 × $350 + $5.000
      {{{1, 100}}, 0, 0},                                          // 0,001 × $1 = $0,001 → $0
      {{{500, 100}}, 0, 100},                                      // 0,5 × $1 = $0,50 → $1
      {{{333, 100}}, 0, 0},                                        // $0,33 → $0
      {{{1'000, 0}}, 700, 700},                                    // costs alone
  };
  for (const auto& c : cases) EXPECT_EQ(OrderTotalCents(c.lines, c.additional), c.total);
  EXPECT_THROW(OrderTotalCents({{1'000'000'000, 10'000'000'000'000}}, 0), Error);
}

// Spreading additional costs: by value, exact to the cent, remainders to the largest fractions;
// lines worth nothing take no share unless every line is worth nothing.
TEST(PurchasingRules, SpreadsAdditionalCostsByValue) {
  struct Case {
    std::vector<OrderLine> lines;
    int64_t additional;
    std::vector<int64_t> shares;
  } cases[] = {
      {{{10'000, 100'000}, {2'500, 35'000}}, 500'000, {459'770, 40'230}},  // $10.000 and $875 of value
      {{{1'000, 100}, {1'000, 100}, {1'000, 100}}, 100, {34, 33, 33}},     // a cent left: the first line
      {{{1'000, 100}, {1'000, 0}}, 1'000, {1'000, 0}},                     // a gift line takes nothing
      {{{1'000, 0}, {3'000, 0}}, 1'000, {250, 750}},                       // all free: by quantity
      {{{1'000, 5'000}}, 0, {0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SpreadAdditionalCosts(c.lines, c.additional), c.shares);
  }
}

// The weighted cost: stock at the old price and received units at their landed cost, whole pesos.
TEST(PurchasingRules, WeightedCost) {
  // 10 units ordered at $1.000 with $4.597,70 of additional costs: $1.459,77 each landed.
  const LandedLine line{10'000, 1'000'000 + 459'770};
  EXPECT_EQ(LandedUnitCents(line), 145'977);
  struct Case {
    int64_t on_hand, old_cost, received, cost;
  } cases[] = {
      {0, 80'000, 4'000, 146'000},             // nothing on hand: the landed cost, $1.459,77 → $1.460
      {-3'000, 80'000, 4'000, 146'000},        // below zero counts as nothing
      {6'000, 80'000, 4'000, 106'400},         // (6 × 800 + 4 × 1.459,77) ÷ 10 = 1.063,91 → $1.064
      {6'000, 80'000, 10'000, 121'200},        // (4.800 + 14.597,70) ÷ 16 = 1.212,36 → $1.212
      {1'000'000'000'000, 80'000, 1, 80'000},  // a thousandth barely moves a large stock
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WeightedCostCents(c.on_hand, c.old_cost, c.received, line), c.cost) << c.on_hand << " " << c.received;
  }
  // Half a peso rounds up: 1 unit at $100 with 1 unit landed at $101 → $100,50 → $101.
  EXPECT_EQ(WeightedCostCents(1'000, 10'000, 1'000, {1'000, 10'100}), 10'100);
}

TEST(PurchasingRules, StatusFollowsReceptions) {
  EXPECT_EQ(StatusOf({{1'000, 0}, {2'000, 0}}), "pending");
  EXPECT_EQ(StatusOf({{1'000, 1'000}, {2'000, 0}}), "partial");
  EXPECT_EQ(StatusOf({{1'000, 500}, {2'000, 2'000}}), "partial");
  EXPECT_EQ(StatusOf({{1'000, 1'000}, {2'000, 2'000}}), "completed");
}

}  // namespace
}  // namespace tendalia::purchasing
