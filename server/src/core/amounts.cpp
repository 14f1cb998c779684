/*
 * Turns the decimals of JSON into integer cents or thousandths and back, refuses values out of
 * bounds, and multiplies quantities by prices. Values pass through 128 bits while being
 * multiplied, so the limit is tested before anything is narrowed.
 */
#include "core/amounts.h"

#include <cmath>

#include "core/error.h"

namespace tendalia {

// With 2 decimals, 12.345 scales to about 1234.5, half a unit from an integer, and gives nothing;
// 12.34 gives 1234. The 9e15 limit stays below 2^53, where doubles still hold every integer
// exactly.
std::optional<int64_t> ToScaled(double value, int decimals) {
  if (!std::isfinite(value)) return std::nullopt;
  const double scale = std::pow(10.0, decimals);
  const double scaled = value * scale;
  const double rounded = std::round(scaled);
  // Tolerate the binary error of a decimal typed by a person (0.1 × 1000 = 100.00000000000001).
  if (std::fabs(scaled - rounded) > 1e-6 * std::max(1.0, std::fabs(scaled)) || std::fabs(rounded) > 9e15) {
    return std::nullopt;
  }
  return static_cast<int64_t>(rounded);
}

void CheckAmountBound(double pesos, const std::string& what) {
  // NaN compares false with everything, so the bound alone would let it through.
  if (!std::isfinite(pesos) || std::fabs(pesos) > kMaxAmountPesos) {
    throw Refusal("AMOUNT_TOO_LARGE", what + " supera el máximo de $100.000.000.000.");
  }
}

void CheckQuantityBound(double units, const std::string& what) {
  if (!std::isfinite(units) || std::fabs(units) > kMaxQuantityUnits) {
    throw Refusal("QUANTITY_TOO_LARGE", what + " supera el máximo de 1.000.000 unidades.");
  }
}

namespace {
nlohmann::json Scaled(int64_t stored, int64_t scale) {
  if (stored % scale == 0) return stored / scale;
  return static_cast<double>(stored) / static_cast<double>(scale);
}
}  // namespace

nlohmann::json CentsJson(int64_t cents) { return Scaled(cents, 100); }
nlohmann::json ThousandthsJson(int64_t thousandths) { return Scaled(thousandths, 1000); }

std::optional<int64_t> CheckedValueCents(int64_t thousandths, int64_t unit_cents) {
  const __int128 product = static_cast<__int128>(thousandths) * unit_cents;
  // Integer division cuts toward zero, so the half takes the product's sign: 1500 thousandths at
  // 333 cents make 499500, plus 500 is 500000, giving 500; the negative case gives -500.
  const __int128 half = product >= 0 ? 500 : -500;
  const __int128 value = (product + half) / 1000;
  constexpr __int128 kLimit = static_cast<__int128>(kMaxAmountCents) * 1000;
  if (value > kLimit || value < -kLimit) return std::nullopt;
  return static_cast<int64_t>(value);
}

int64_t ValueCents(int64_t thousandths, int64_t unit_cents) {
  const auto value = CheckedValueCents(thousandths, unit_cents);
  if (!value) throw Refusal("AMOUNT_TOO_LARGE", "el valor de una línea es demasiado grande.");
  return *value;
}

}  // namespace tendalia
