/*
 * Decides whether employee codes and settlement figures may be stored. The small checks answer
 * with a bool or an empty optional, while CheckSettlement throws a Refusal at the first thing that
 * does not hold. It goes through the parameter snapshot, then turns the four JSON groups into
 * integer vectors through Amounts, then compares the totals with the lines. Those vectors are read
 * by index, so the key lists and the arithmetic depend on each other's order.
 */
#include "payroll/rules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/amounts.h"
#include "core/error.h"

namespace tendalia::payroll {
namespace {

constexpr std::array<std::string_view, 3> kContractTypes = {"indefinite", "fixed", "work"};
constexpr std::array<std::string_view, 7> kAfpCodes = {"CAPITAL",   "CUPRUM",  "HABITAT", "MODELO",
                                                       "PLANVITAL", "PROVIDA", "UNO"};

// The parameter set's figures and the range a real one falls in. The snapshot is kept beside the
// settlement and read back as the rules it was made under, so a figure no month ever had (a UF of
// -1e308, a rate of 5000 %) is refused rather than stored.
struct SnapshotFigure {
  std::string_view key;
  double low, high;
};
// A snapshot may leave figures out, as only those it carries are looked up here. Both ends of a
// range are allowed: a uf of 0 is refused by its low of 1, whereas days_worked may be 0.
constexpr std::array<SnapshotFigure, 9> kSnapshotFigures = {{{"minimum_wage", 1, 10'000'000},
                                                             {"uf", 1, 1'000'000},
                                                             {"pension_cap_uf", 1, 1000},
                                                             {"unemployment_cap_uf", 1, 1000},
                                                             {"afp_commission", 0, 100},
                                                             {"health_rate", 0, 100},
                                                             {"days_worked", 0, 31},
                                                             {"employer_pension_rate", 0, 100},
                                                             {"accident_rate", 0, 100}}};

using Keys = std::vector<std::string_view>;
// CheckSettlement adds positions 0 to 5 as the taxable pay and takes position 6 as the non-taxable
// part, so a new taxable key has to go before non_taxable and into that sum.
const Keys kEarnings = {"salary",        "overtime",      "bonuses",    "commissions",
                        "other_taxable", "gratification", "non_taxable"};
// The first three come off the taxable pay to give the tax base; all six make total_deductions.
const Keys kDeductions = {"afp", "health", "unemployment", "tax", "advances", "other"};
const Keys kEmployer = {"pension", "unemployment", "accident", "total"};
const Keys kTotals = {"taxable", "gross_pay", "tax_base", "total_deductions", "net_pay", "employer_cost"};

[[noreturn]] void BadAmounts(const std::string& detail) { throw Refusal("INVALID_PAYROLL_AMOUNTS", detail); }

// The group's amounts, in the order of `keys`; refuses a group with any other key or amount.
std::vector<int64_t> Amounts(const nlohmann::json& group, const Keys& keys, const std::string& name) {
  // Equal size plus finding each key below leaves no room for an extra one. With "other" renamed
  // to "others" the size is still 6, and the lookup is what refuses it.
  if (!group.is_object() || group.size() != keys.size()) {
    BadAmounts(name + " debe tener exactamente sus " + std::to_string(keys.size()) + " montos.");
  }
  std::vector<int64_t> amounts;
  for (const auto key : keys) {
    const auto it = group.find(std::string(key));
    if (it == group.end()) BadAmounts(name + " no trae " + std::string(key) + ".");
    // Integers and decimals both go through double, which is exact for whole numbers up to 2^53,
    // far above the largest amount. Text and null become nullopt and are refused.
    const auto pesos = it->is_number() ? WholePesos(it->get<double>()) : std::nullopt;
    if (!pesos) BadAmounts(name + "." + std::string(key) + " debe ser un monto entero de pesos, desde 0.");
    amounts.push_back(*pesos);
  }
  return amounts;
}

[[noreturn]] void Mismatch(const std::string& detail) { throw Refusal("PAYROLL_TOTALS_MISMATCH", detail); }

}  // namespace

bool IsContractType(std::string_view code) {
  return std::find(kContractTypes.begin(), kContractTypes.end(), code) != kContractTypes.end();
}

bool IsAfpCode(std::string_view code) { return std::find(kAfpCodes.begin(), kAfpCodes.end(), code) != kAfpCodes.end(); }

std::optional<int64_t> HealthRateHundredths(double rate) {
  const auto hundredths = ToScaled(rate, 2);
  if (!hundredths || *hundredths < 700 || *hundredths > 10000) return std::nullopt;
  return hundredths;
}

std::optional<int64_t> WholePesos(double pesos) {
  // The range is tested before the cast because converting a double that does not fit in int64_t
  // is undefined behaviour. 0.5 fails the last test, as its floor is 0.
  if (!std::isfinite(pesos) || pesos < 0 || pesos > kMaxAmountPesos || std::floor(pesos) != pesos) {
    return std::nullopt;
  }
  return static_cast<int64_t>(pesos);
}

std::optional<std::string> PeriodMonth(std::string_view period) {
  // The calendar check has to come first: substr(8) throws on text shorter than eight characters.
  if (!IsCalendarDay(period) || period.substr(8) != "01") return std::nullopt;
  return std::string(period.substr(0, 7));
}

SettlementFigures CheckSettlement(const nlohmann::json& parameters, const std::string& month,
                                  const SettlementGroups& groups) {
  // is_object() goes first because value() throws nlohmann's own type error on an array. A missing
  // version reads as null, which differs from the expected text, so it is refused as well.
  if (!parameters.is_object() || parameters.value("version", nlohmann::json()) != kParameterVersion) {
    throw Refusal("INVALID_PAYROLL_PARAMETERS",
                  std::string("los parámetros deben ser los de ") + kParameterVersion + ".");
  }
  if (parameters.value("period", nlohmann::json()) != month) {
    throw Refusal("INVALID_PAYROLL_PARAMETERS", "el período de los parámetros no es el de la liquidación.");
  }
  // The snapshot is kept as sent: only the parameter set's own figures may travel in it.
  for (const auto& [key, value] : parameters.items()) {
    if (key == "version" || key == "period") continue;
    const auto figure = std::find_if(kSnapshotFigures.begin(), kSnapshotFigures.end(),
                                     [&](const SnapshotFigure& f) { return f.key == key; });
    if (figure == kSnapshotFigures.end()) {
      throw Refusal("INVALID_PAYROLL_PARAMETERS", "los parámetros no llevan " + key + ".");
    }
    if (!value.is_number()) throw Refusal("INVALID_PAYROLL_PARAMETERS", key + " debe ser un número.");
    const double number = value.get<double>();
    if (!std::isfinite(number) || number < figure->low || number > figure->high) {
      throw Refusal("INVALID_PAYROLL_PARAMETERS", key + " está fuera de lo posible.");
    }
  }
  // All four groups are read before a total is compared, so a bad amount is reported as such even
  // when the sums are wrong too.
  const auto e = Amounts(groups.earnings, kEarnings, "earnings");
  const auto d = Amounts(groups.deductions, kDeductions, "deductions");
  const auto c = Amounts(groups.employer_contributions, kEmployer, "employer_contributions");
  const auto t = Amounts(groups.totals, kTotals, "totals");
  const int64_t taxable = t[0], gross = t[1], tax_base = t[2], total_deductions = t[3], net = t[4], cost = t[5];
  // Every amount is at most 10^11, so these sums of a dozen of them cannot overflow.
  if (taxable != e[0] + e[1] + e[2] + e[3] + e[4] + e[5])
    Mismatch("el total imponible no es la suma de los haberes imponibles.");
  if (gross != taxable + e[6]) Mismatch("los haberes totales no son el imponible más los no imponibles.");
  // With 1,000,000 taxable and contributions of 100,000, 70,000 and 6,000 the base must be
  // 824,000. It stops at 0 because Amounts refuses a negative total.
  if (tax_base != std::max<int64_t>(0, taxable - d[0] - d[1] - d[2])) {
    Mismatch("la base tributable no es el imponible menos las cotizaciones.");
  }
  if (total_deductions != d[0] + d[1] + d[2] + d[3] + d[4] + d[5])
    Mismatch("el total de descuentos no es la suma de los descuentos.");
  // Deductions of 600,000 on a gross pay of 500,000 must come with a net pay of 0, not -100,000.
  if (net != std::max<int64_t>(0, gross - total_deductions))
    Mismatch("el líquido no es los haberes menos los descuentos.");
  if (c[3] != c[0] + c[1] + c[2]) Mismatch("el aporte del empleador no es la suma de sus partes.");
  if (cost != gross + c[3]) Mismatch("el costo del empleador no es los haberes más sus aportes.");
  return {gross, total_deductions, net, cost};
}

}  // namespace tendalia::payroll
