/*
 * Computes a sale's totals, adds up its payments and names the first check they fail.
 * ComputeSaleTotals rounds after each step, and its total is what FirstFailedCheck compares with
 * the payments, so changing the order of the roundings can change which sales pass.
 */
#include "sales/arithmetic.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tendalia::sales {

double RoundToCents(double value) {
  // The epsilon lifts values stored just under a half: 1.005 * 100 falls below 100.5, but with it
  // the result is 1.01.
  const double scaled = (value + std::numeric_limits<double>::epsilon()) * 100;
  // Nearest integer with halves going up, as the interface's Math.round does; floor(x + 0.5) would
  // differ for values just under a half.
  double rounded = std::floor(scaled);
  if (scaled - rounded >= 0.5) rounded += 1;
  return rounded / 100;
}

Totals ComputeSaleTotals(double subtotal, double discount, double vat_rate, bool prices_include_vat) {
  Totals t;
  t.subtotal = std::max(0.0, RoundToCents(subtotal));
  t.discount = RoundToCents(discount);
  if (t.discount < 0) t.discount = 0;
  // Capping at the subtotal keeps the base from going negative.
  if (t.discount > t.subtotal) t.discount = t.subtotal;
  const double base = RoundToCents(t.subtotal - t.discount);
  if (prices_include_vat) {
    // The tax is taken out of the price: 1190 at 19 % holds 190, and the total stays 1190.
    t.tax = vat_rate > 0 ? RoundToCents(base - base / (1 + vat_rate / 100)) : 0;
    t.total = base;
  } else {
    t.tax = RoundToCents(base * (vat_rate / 100));
    t.total = RoundToCents(base + t.tax);
  }
  return t;
}

double AssignedSum(const std::vector<Payment>& payments) {
  double sum = 0;
  for (const auto& p : payments) sum += p.amount;
  return sum;
}

double ChangeOf(const std::vector<Payment>& payments) {
  double change = 0;
  for (const auto& p : payments) {
    if (p.method == "cash") change += std::max(0.0, p.tendered - p.amount);
  }
  return change;
}

std::string FirstFailedCheck(double subtotal, double discount, const Totals& totals,
                             const std::vector<Payment>& payments) {
  // Tests the discount as typed, since the one in totals is already capped and could never exceed
  // the subtotal.
  if (discount > subtotal) return "discount";
  if (std::fabs(AssignedSum(payments) - totals.total) > 0.01) return "unassigned";
  for (const auto& p : payments) {
    if (p.amount <= 0 || (p.method == "cash" && p.tendered < p.amount)) return "amounts";
  }
  return "";
}

bool IsPaymentMethod(const std::string& method) {
  return method == "cash" || method == "debit_card" || method == "credit_card" || method == "transfer" ||
         method == "other";
}

}  // namespace tendalia::sales
