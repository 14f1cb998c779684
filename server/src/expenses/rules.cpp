/*
 * Decides whether an amount, a description or a category name can be stored, without touching the
 * database.
 */
#include "expenses/rules.h"

#include <cctype>
#include <cmath>

#include "core/text.h"

namespace tendalia::expenses {

std::optional<int64_t> ExpenseCents(double pesos) {
  // NaN and infinity are ruled out first; the floor comparison then refuses fractions, so the cast
  // below loses nothing.
  if (!std::isfinite(pesos) || pesos < 1 || std::floor(pesos) != pesos) return std::nullopt;
  return static_cast<int64_t>(pesos) * 100;
}

bool IsDescription(std::string_view trimmed) { return VisibleLength(trimmed) >= 2; }

std::optional<const char*> CategoryNameProblem(std::string_view name) {
  if (Trim(name) != name) return "El nombre de la categoría no puede empezar ni terminar con espacios.";
  if (VisibleLength(name) < 2) return "El nombre de la categoría debe tener al menos 2 caracteres.";
  return std::nullopt;
}

}  // namespace tendalia::expenses
