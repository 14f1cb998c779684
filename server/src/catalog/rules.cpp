/*
 * Decides with plain arithmetic and text lengths, touching no database, whether names, units,
 * prices and quantities are acceptable, and works out margins.
 */
#include "catalog/rules.h"

#include <cmath>

#include "core/amounts.h"
#include "core/text.h"

namespace tendalia::catalog {

bool IsUnit(std::string_view unit) {
  return unit == "unidad" || unit == "kg" || unit == "l" || unit == "caja" || unit == "paquete";
}

int64_t MarginTenths(int64_t purchase_cents, int64_t sale_cents) {
  if (sale_cents == 0) return 0;
  // Multiplying by 1000 gives tenths of a percent: bought at 200000 and sold at 300000 is 333.33,
  // rounded to 333.
  return std::llround(static_cast<double>(sale_cents - purchase_cents) * 1000.0 / static_cast<double>(sale_cents));
}

std::optional<int64_t> WholePesosCents(double pesos) {
  const auto cents = ToCents(pesos);
  // The remainder test is what refuses loose cents: 990.5 pesos is 99050 cents, which leaves 50.
  if (!cents || *cents < 0 || *cents % 100 != 0) return std::nullopt;
  return cents;
}

std::optional<int64_t> NonNegativeThousandths(double quantity) {
  const auto milli = ToThousandths(quantity);
  if (!milli || *milli < 0) return std::nullopt;
  return milli;
}

// Stops at the first problem, in the order name, code, unit.
std::optional<Error> ProductProblem(const ProductInput& p) {
  if (VisibleLength(p.name) < 2) return Refusal("INVALID_INPUT", "el nombre debe tener al menos 2 caracteres.");
  if (VisibleLength(p.internal_code) == 0) return Refusal("INVALID_INPUT", "el código interno es obligatorio.");
  if (!IsUnit(p.unit_code)) return Refusal("INVALID_INPUT", "unidad desconocida: " + p.unit_code);
  return std::nullopt;
}

bool IsCategoryName(std::string_view trimmed_name) { return VisibleLength(trimmed_name) >= 2; }

}  // namespace tendalia::catalog
