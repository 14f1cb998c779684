#pragma once
// Money is kept as integer cents and quantities as integer thousandths; JSON carries plain numbers.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tendalia {

// What a shop can type or reach, checked before any arithmetic so that no product or sum of
// amounts can overflow (a sale of 500 lines at the largest amount still fits 64 bits):
// - any amount of money (price, cost, payment, cash handed over, discount, total): $100.000.000.000;
// - any quantity of one line, movement or stock change: 1.000.000 units;
// - the stock of one product in one branch, either way: 1.000.000.000 units.
inline constexpr double kMaxAmountPesos = 100'000'000'000.0;
inline constexpr int64_t kMaxAmountCents = 10'000'000'000'000;
inline constexpr double kMaxQuantityUnits = 1'000'000.0;
inline constexpr int64_t kMaxQuantityThousandths = 1'000'000'000;
inline constexpr int64_t kMaxStockThousandths = 1'000'000'000'000;

// Refuse values past those bounds with AMOUNT_TOO_LARGE or QUANTITY_TOO_LARGE, naming `what`.
void CheckAmountBound(double pesos, const std::string& what);
void CheckQuantityBound(double units, const std::string& what);

// The value scaled to an integer when it has at most `decimals` decimals and fits; else nothing.
std::optional<int64_t> ToScaled(double value, int decimals);
inline std::optional<int64_t> ToCents(double pesos) { return ToScaled(pesos, 2); }
inline std::optional<int64_t> ToThousandths(double quantity) { return ToScaled(quantity, 3); }

// 123450 cents -> 1234.5; whole amounts come out as integers.
nlohmann::json CentsJson(int64_t cents);
nlohmann::json ThousandthsJson(int64_t thousandths);

// quantity (thousandths) × unit price (cents), rounded half away from zero to cents; nothing when
// the value passes a thousand times the largest amount, so that even 500 such values add up
// without overflow.
std::optional<int64_t> CheckedValueCents(int64_t thousandths, int64_t unit_cents);
// The same, refusing with AMOUNT_TOO_LARGE where CheckedValueCents answers nothing.
int64_t ValueCents(int64_t thousandths, int64_t unit_cents);

}  // namespace tendalia
