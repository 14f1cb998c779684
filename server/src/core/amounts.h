#pragma once
// Money is kept as integer cents and quantities as integer thousandths; JSON carries plain numbers.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

namespace tendalia {

// The value scaled to an integer when it has at most `decimals` decimals and fits; else nothing.
std::optional<int64_t> ToScaled(double value, int decimals);
inline std::optional<int64_t> ToCents(double pesos) { return ToScaled(pesos, 2); }
inline std::optional<int64_t> ToThousandths(double quantity) { return ToScaled(quantity, 3); }

// 123450 cents -> 1234.5; whole amounts come out as integers.
nlohmann::json CentsJson(int64_t cents);
nlohmann::json ThousandthsJson(int64_t thousandths);

// quantity (thousandths) × unit price (cents), rounded half away from zero to cents.
int64_t ValueCents(int64_t thousandths, int64_t unit_cents);

}  // namespace tendalia
