#pragma once
// The catalogue's rules over plain values: what a product may be, and its margin.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tendalia::catalog {

// unidad, kg, l, caja, paquete.
bool IsUnit(std::string_view unit);

// (sale − purchase) ÷ sale × 100 in tenths of a percent, rounded half away from zero; 0 for a
// product given away.
int64_t MarginTenths(int64_t purchase_cents, int64_t sale_cents);

// A price in cents when it is a whole number of pesos, 0 or more (CLP has no coins below $1).
std::optional<int64_t> WholePesosCents(double pesos);
// A quantity in thousandths when it is 0 or more with up to three decimals.
std::optional<int64_t> NonNegativeThousandths(double quantity);

// A product as the form sends it, texts trimmed.
struct ProductInput {
  std::optional<std::string> category_id{};
  std::string internal_code{}, barcode{}, name{}, brand{}, description{}, unit_code{};
  int64_t purchase_cents = 0;
  int64_t sale_cents = 0;
  int64_t minimum_milli = 0;
};
// INVALID_INPUT with the reason, or nothing. Lengths and characters are checked with the
// arguments; these are the minimums.
std::optional<Error> ProductProblem(const ProductInput& product);

// A category name needs two visible characters.
bool IsCategoryName(std::string_view trimmed_name);

}  // namespace tendalia::catalog
