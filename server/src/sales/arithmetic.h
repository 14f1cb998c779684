#pragma once
// The sale arithmetic, step by step in double precision exactly as the point of sale computes it,
// so a sale the screen accepts is never refused for a cent.

#include <string>
#include <vector>

namespace tendalia::sales {

// Adds the double epsilon, scales to cents, rounds half up (towards +∞), scales back.
double RoundToCents(double value);

struct Totals {
  double subtotal = 0;
  double discount = 0;
  double tax = 0;
  double total = 0;
};

// `subtotal` is the unrounded sum of unit price × quantity in cart order.
Totals ComputeSaleTotals(double subtotal, double discount, double vat_rate, bool prices_include_vat);

struct Payment {
  std::string method;
  double amount = 0;
  double tendered = 0;
};

double AssignedSum(const std::vector<Payment>& payments);
// Change over cash lines: tendered beyond the amount.
double ChangeOf(const std::vector<Payment>& payments);

// The first checkout check that fails, in order: "discount" (typed above the subtotal),
// "unassigned" (payments differ from the total by more than 0.01), "amounts" (a line of 0 or less,
// or cash tendered below its amount); empty when all pass.
std::string FirstFailedCheck(double subtotal, double discount, const Totals& totals,
                             const std::vector<Payment>& payments);

bool IsPaymentMethod(const std::string& method);

}  // namespace tendalia::sales
