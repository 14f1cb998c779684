/*
 * Computes order totals, cost shares, landed and average costs and the order status from plain
 * integers, without touching the database. Products are held in 128 bits and narrowed only at the
 * end. Ordered and received quantities must be above zero where costs are computed, since they
 * form the divisors.
 */
#include "purchasing/rules.h"

#include <algorithm>
#include <numeric>

#include "core/amounts.h"
#include "core/error.h"

namespace tendalia::purchasing {
namespace {

using Wide = __int128;

// n ÷ d rounded half up, for n ≥ 0 and d > 0.
Wide RoundedDivision(Wide n, Wide d) { return (2 * n + d) / (2 * d); }

}  // namespace

int64_t OrderTotalCents(const std::vector<OrderLine>& lines, int64_t additional_cents) {
  Wide sum = additional_cents;
  for (const auto& line : lines) sum += ValueCents(line.quantity_milli, line.unit_cost_cents);
  const Wide pesos = RoundedDivision(sum, 100);
  // Compared while still in 128 bits, before the narrowing below could lose digits.
  if (pesos * 100 > kMaxAmountCents) {
    throw Refusal("AMOUNT_TOO_LARGE", "el total de la orden supera el máximo de $100.000.000.000.");
  }
  return static_cast<int64_t>(pesos * 100);
}

std::vector<int64_t> SpreadAdditionalCosts(const std::vector<OrderLine>& lines, int64_t additional_cents) {
  std::vector<Wide> weights;
  for (const auto& line : lines) weights.push_back(ValueCents(line.quantity_milli, line.unit_cost_cents));
  Wide total = std::accumulate(weights.begin(), weights.end(), Wide{0});
  // Free lines have no value to divide by, so quantities become the weights.
  if (total == 0) {
    weights.clear();
    for (const auto& line : lines) weights.push_back(line.quantity_milli);
    total = std::accumulate(weights.begin(), weights.end(), Wide{0});
  }
  std::vector<int64_t> shares(lines.size(), 0);
  if (total == 0 || additional_cents == 0) return shares;
  std::vector<Wide> remainders(lines.size());
  Wide given = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Wide exact = weights[i] * additional_cents;
    shares[i] = static_cast<int64_t>(exact / total);
    remainders[i] = exact % total;
    given += shares[i];
  }
  std::vector<size_t> order(lines.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return remainders[a] > remainders[b]; });
  // Rounding down loses less than a cent per line, so the leftover is smaller than the number of
  // lines and k stays in range. Three equal lines sharing 100 get 33 each, and the first takes the
  // last cent.
  for (size_t k = 0; given < additional_cents; ++k, ++given) ++shares[order[k]];
  return shares;
}

int64_t LandedUnitCents(const LandedLine& line) {
  return static_cast<int64_t>(RoundedDivision(Wide{line.landed_value_cents} * 1000, line.quantity_ordered_milli));
}

int64_t WeightedCostCents(int64_t on_hand_milli, int64_t old_cost_cents, int64_t received_milli,
                          const LandedLine& line) {
  const Wide stock = std::max<int64_t>(on_hand_milli, 0);
  const Wide ordered = line.quantity_ordered_milli;
  // Cost per unit = (stock × old cost + received × landed value ÷ ordered) ÷ (stock + received),
  // quantities in thousandths; kept as one fraction so that only the final peso is rounded.
  const Wide numerator = stock * old_cost_cents * ordered + Wide{received_milli} * line.landed_value_cents * 1000;
  // The 100 turns cents into pesos for rounding, and the result is scaled back: 1063.908 becomes
  // 1064, answered as 106400.
  const Wide denominator = ordered * (stock + received_milli) * 100;
  return static_cast<int64_t>(RoundedDivision(numerator, denominator) * 100);
}

std::string StatusOf(const std::vector<Progress>& lines) {
  // An order without lines starts as not complete, so it answers pending.
  bool any = false, all = !lines.empty();
  for (const auto& line : lines) {
    if (line.received_milli > 0) any = true;
    if (line.received_milli < line.ordered_milli) all = false;
  }
  if (all) return "completed";
  return any ? "partial" : "pending";
}

}  // namespace tendalia::purchasing
