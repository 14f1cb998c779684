/*
 * Replays the shared sale vectors through the arithmetic and compares the results exactly. Each
 * case goes from cart lines to an unrounded subtotal, then to totals, and the payment cases carry
 * on to the assigned sum, the change and the refusal.
 */
#include "sales/arithmetic.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace tendalia::sales {
namespace {

nlohmann::json Vectors() {
  // If the file can't be opened, parse throws on the empty input and the test fails.
  std::ifstream in(std::string(TENDALIA_SOURCE_DIR) + "/testdata/vectors/sale.json");
  return nlohmann::json::parse(in);
}

// Adds in line order without rounding, because floating-point sums can depend on the order and
// ComputeSaleTotals does the first rounding itself.
double Subtotal(const nlohmann::json& lines) {
  double sum = 0;
  for (const auto& l : lines) sum += l["unit_price"].get<double>() * l["quantity"].get<double>();
  return sum;
}

// The interface runs the same file: both sides must agree to the last bit.
TEST(SaleArithmetic, AgreesWithSharedVectors) {
  const auto v = Vectors();
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(v["totals"].empty());
  for (const auto& c : v["round_to_cents"]) {
    EXPECT_EQ(RoundToCents(c["value"].get<double>()), c["expected"].get<double>()) << c["value"];
  }
  for (const auto& c : v["totals"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const auto t = ComputeSaleTotals(Subtotal(c["lines"]), c["discount"].get<double>(), c["vat_rate"].get<double>(),
                                     c["prices_include_vat"].get<bool>());
    EXPECT_EQ(t.subtotal, c["expected"]["subtotal"].get<double>());
    EXPECT_EQ(t.discount, c["expected"]["discount"].get<double>());
    EXPECT_EQ(t.tax, c["expected"]["tax"].get<double>());
    EXPECT_EQ(t.total, c["expected"]["total"].get<double>());
  }
  for (const auto& c : v["payments"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    // Kept unrounded, as FirstFailedCheck compares it with the typed discount.
    const double subtotal = Subtotal(c["lines"]);
    const auto t = ComputeSaleTotals(subtotal, c["discount"].get<double>(), c["vat_rate"].get<double>(),
                                     c["prices_include_vat"].get<bool>());
    std::vector<Payment> payments;
    for (const auto& p : c["payments"]) payments.push_back({p["method"], p["amount"], p["tendered"]});
    EXPECT_EQ(AssignedSum(payments), c["expected"]["assigned"].get<double>());
    EXPECT_EQ(ChangeOf(payments), c["expected"]["change"].get<double>());
    const auto& refusal = c["expected"]["refusal"];
    // A null refusal in the vectors stands for the empty string that means every check passed.
    EXPECT_EQ(FirstFailedCheck(subtotal, c["discount"].get<double>(), t, payments),
              refusal.is_null() ? "" : refusal.get<std::string>());
  }
}

}  // namespace
}  // namespace tendalia::sales
