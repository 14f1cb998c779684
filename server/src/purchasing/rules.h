#pragma once
// The arithmetic of purchase orders over plain values: the total, how the additional costs land on
// the lines, the cost a reception leaves on the product, and the state the receptions give an order.

#include <cstdint>
#include <string>
#include <vector>

namespace tendalia::purchasing {

struct OrderLine {
  int64_t quantity_milli = 0;
  int64_t unit_cost_cents = 0;
};

// Σ quantity × unit cost (each line rounded to cents) plus the additional costs, rounded half up
// to whole pesos and answered in cents. Refuses with AMOUNT_TOO_LARGE past the largest amount.
int64_t OrderTotalCents(const std::vector<OrderLine>& lines, int64_t additional_cents);

// Each line's share of the additional costs, in cents, adding up exactly to `additional_cents`:
// in proportion to the lines' values; when every line is worth 0, in proportion to their
// quantities. Cents left by the division go one each to the lines with the largest remainders
// (the earlier line on a tie).
std::vector<int64_t> SpreadAdditionalCosts(const std::vector<OrderLine>& lines, int64_t additional_cents);

// What one ordered line costs landed: its value plus its share of the additional costs, over the
// quantity ordered. Every reception of the line enters stock at this cost.
struct LandedLine {
  int64_t quantity_ordered_milli = 0;
  int64_t landed_value_cents = 0;  // quantity × unit cost + share of the additional costs
};
// The landed cost of one unit, rounded half up to cents (what the stock movement records).
int64_t LandedUnitCents(const LandedLine& line);

// The product's purchase price after a reception: the average of the stock on hand in the
// business at its old price and the received units at their landed cost, weighted by quantity,
// rounded half up to whole pesos (answered in cents). Stock on hand of 0 or below counts as none:
// the received units alone set the price.
int64_t WeightedCostCents(int64_t on_hand_milli, int64_t old_cost_cents, int64_t received_milli,
                          const LandedLine& line);

// pending while nothing arrived, completed when every line arrived in full, partial in between.
struct Progress {
  int64_t ordered_milli = 0;
  int64_t received_milli = 0;
};
std::string StatusOf(const std::vector<Progress>& lines);

}  // namespace tendalia::purchasing
