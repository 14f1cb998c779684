#pragma once
// The payroll rules the server holds itself: what an employee record may contain, and whether a
// settlement the interface computed adds up before it is kept. The settlement is computed by the
// interface; the server refuses one whose lines and totals disagree, so what is printed from a
// saved settlement is always a statement that balances.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/calendar.h"

namespace tendalia::payroll {

inline constexpr const char* kParameterVersion = "Chile 2026-08";

bool IsContractType(std::string_view code);  // indefinite, fixed, work
bool IsAfpCode(std::string_view code);       // the seven pension funds of the parameter set

// The health percentage times 100 when it is at least 7, at most 100 and in steps of 0.01.
std::optional<int64_t> HealthRateHundredths(double rate);
// The amount as an integer when it is a whole number of pesos from 0 up to the largest amount.
std::optional<int64_t> WholePesos(double pesos);
// "2026-08" of "2026-08-01": a settlement's period is the first day of an existing month.
std::optional<std::string> PeriodMonth(std::string_view period);

// The groups of one settlement, each key once, in the order they are shown and printed.
struct SettlementGroups {
  nlohmann::json earnings, deductions, employer_contributions, totals;
};
struct SettlementFigures {
  int64_t gross_pay = 0, total_deductions = 0, net_pay = 0, employer_cost = 0;
};

// Checks a settlement against its own parameters and arithmetic, refusing with
// INVALID_PAYROLL_PARAMETERS (snapshot of another parameter set or month), INVALID_PAYROLL_AMOUNTS
// (a group without exactly its keys, or an amount that is not whole non-negative pesos) or
// PAYROLL_TOTALS_MISMATCH (totals that do not follow from the lines). `month` is YYYY-MM.
SettlementFigures CheckSettlement(const nlohmann::json& parameters, const std::string& month,
                                  const SettlementGroups& groups);

}  // namespace tendalia::payroll
