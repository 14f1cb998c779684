#include "core/amounts.h"

#include <cmath>

namespace tendalia {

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

namespace {
nlohmann::json Scaled(int64_t stored, int64_t scale) {
  if (stored % scale == 0) return stored / scale;
  return static_cast<double>(stored) / static_cast<double>(scale);
}
}  // namespace

nlohmann::json CentsJson(int64_t cents) { return Scaled(cents, 100); }
nlohmann::json ThousandthsJson(int64_t thousandths) { return Scaled(thousandths, 1000); }

int64_t ValueCents(int64_t thousandths, int64_t unit_cents) {
  const __int128 product = static_cast<__int128>(thousandths) * unit_cents;
  const __int128 half = product >= 0 ? 500 : -500;
  return static_cast<int64_t>((product + half) / 1000);
}

}  // namespace tendalia
