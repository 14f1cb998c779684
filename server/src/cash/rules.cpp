/*
 * Does the drawer arithmetic and input checks on plain values, with no database access.
 */
#include "cash/rules.h"

namespace tendalia::cash {

int64_t ExpectedCash(const DrawerFlows& f) { return f.opening + f.income - f.expense + f.sales_cash - f.refunded_cash; }

std::optional<std::string> AmountProblem(std::optional<int64_t> cents, bool must_move) {
  // Emptiness is tested first, so the dereferences here and below always have a value.
  if (!cents || *cents < 0) return "el monto no puede ser negativo.";
  if (must_move && *cents == 0) return "el monto debe ser mayor que cero.";
  return std::nullopt;
}

bool IsMovementType(std::string_view type) { return type == "income" || type == "expense"; }

}  // namespace tendalia::cash
