/*
 * Tests the payroll checks against a shared table of computed settlements and against settlements
 * built here with one thing wrong. Verdict turns a refusal into its code, so that a case is a
 * single comparison, with an empty text for acceptance. The table test sorts its cases in the
 * order in which CheckSettlement looks at things: parameters, then amounts, then totals. The last
 * test covers the small field checks at their edges.
 */
#include "payroll/rules.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <tuple>

#include "core/error.h"

namespace tendalia::payroll {
namespace {

using nlohmann::json;

// The refusal word of a settlement check, or "" when it is accepted.
std::string Verdict(const json& parameters, const std::string& month, const SettlementGroups& groups) {
  // Only an Error is caught; another exception leaves the function and gtest fails the test with
  // it.
  try {
    CheckSettlement(parameters, month, groups);
    return "";
  } catch (const Error& e) {
    return e.code;
  }
}

// The table calls the third group "employer". The fields are filled by position, and the table has
// to carry all four keys, since operator[] on a const json cannot add a missing one.
SettlementGroups GroupsOf(const json& expected) {
  return {expected["earnings"], expected["deductions"], expected["employer"], expected["totals"]};
}

constexpr std::array<json SettlementGroups::*, 4> kGroups = {&SettlementGroups::earnings, &SettlementGroups::deductions,
                                                             &SettlementGroups::employer_contributions,
                                                             &SettlementGroups::totals};

// Goes by JSON type and not by value: 1500.0 in the table is parsed as a float and makes this
// false, so whole pesos have to be written there without decimals.
bool AllWhole(const SettlementGroups& g) {
  for (const auto* group : {&g.earnings, &g.deductions, &g.employer_contributions, &g.totals}) {
    for (const auto& [key, value] : group->items()) {
      if (!value.is_number_integer() && !value.is_number_unsigned()) return false;
    }
  }
  return true;
}

// The interface computes settlements from the same table. Every settlement computed from whole
// pesos must be accepted as it is, and any single amount moved by one peso must be refused:
// each amount takes part in some total, so none can drift from what the others say.
TEST(PayrollRules, SharedVectorsBalanceAndAlterationsAreRefused) {
  std::ifstream in(std::string(TENDALIA_SOURCE_DIR) + "/testdata/vectors/payroll.json");
  ASSERT_TRUE(in) << "missing testdata/vectors/payroll.json";
  const auto vectors = json::parse(in);
  ASSERT_FALSE(vectors["cases"].empty());
  // Counted so that a table which no longer holds such cases fails the test instead of leaving
  // those branches untried unnoticed.
  int fractional = 0, out_of_range = 0;
  for (const auto& c : vectors["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const auto groups = GroupsOf(c["expected"]);
    const auto& snapshot = c["snapshot"];
    // The calculation copes with days no form sends (45, -3); a settlement saying so is refused.
    const auto days = snapshot["days_worked"].get<double>();
    // Tested before the amounts, as in CheckSettlement: a case with both 45 days and cents would
    // be refused for its parameters.
    if (days < 0 || days > 31) {
      EXPECT_EQ(Verdict(snapshot, "2026-08", groups), "INVALID_PAYROLL_PARAMETERS");
      ++out_of_range;
      continue;
    }
    if (!AllWhole(groups)) {
      // Amounts with cents leave the totals unrounded: not a statement in pesos.
      EXPECT_EQ(Verdict(snapshot, "2026-08", groups), "INVALID_PAYROLL_AMOUNTS");
      ++fractional;
      continue;
    }
    // Called directly for its figures; a refusal here is thrown out of the test and fails it.
    const auto figures = CheckSettlement(snapshot, "2026-08", groups);
    EXPECT_EQ(figures.net_pay, groups.totals["net_pay"].get<int64_t>());
    EXPECT_EQ(figures.employer_cost, groups.totals["employer_cost"].get<int64_t>());
    for (const auto group : kGroups) {
      for (const auto& [key, value] : (groups.*group).items()) {
        // A fresh copy for each amount keeps a single peso out of place. With salary + 1 the
        // earnings no longer add up to taxable; net_pay + 1 no longer equals gross pay less
        // deductions.
        auto altered = groups;
        (altered.*group)[key] = value.get<int64_t>() + 1;
        EXPECT_EQ(Verdict(snapshot, "2026-08", altered), "PAYROLL_TOTALS_MISMATCH") << key << " + 1";
      }
    }
  }
  EXPECT_GT(fractional, 0) << "the table should hold a settlement with cents";
  EXPECT_GT(out_of_range, 0) << "the table should hold days outside a month";
}

TEST(PayrollRules, RefusesMalformedSettlements) {
  const json snapshot = {{"version", "Chile 2026-08"},
                         {"period", "2026-08"},
                         {"minimum_wage", 553553},
                         {"health_rate", 7},
                         {"days_worked", 30}};
  const SettlementGroups zero{
      {{"salary", 0},
       {"overtime", 0},
       {"bonuses", 0},
       {"commissions", 0},
       {"other_taxable", 0},
       {"gratification", 0},
       {"non_taxable", 0}},
      {{"afp", 0}, {"health", 0}, {"unemployment", 0}, {"tax", 0}, {"advances", 0}, {"other", 0}},
      {{"pension", 0}, {"unemployment", 0}, {"accident", 0}, {"total", 0}},
      {{"taxable", 0},
       {"gross_pay", 0},
       {"tax_base", 0},
       {"total_deductions", 0},
       {"net_pay", 0},
       {"employer_cost", 0}}};
  // The starting point has to be accepted, or the refusals below could come from something else in
  // it.
  EXPECT_EQ(Verdict(snapshot, "2026-08", zero), "");

  auto other_version = snapshot;
  other_version["version"] = "Chile 2026-09";
  auto unknown_figure = snapshot;
  unknown_figure["note"] = 1;
  auto text_figure = snapshot;
  text_figure["uf"] = "40844.79";
  EXPECT_EQ(Verdict(other_version, "2026-08", zero), "INVALID_PAYROLL_PARAMETERS");
  EXPECT_EQ(Verdict(snapshot, "2026-09", zero), "INVALID_PAYROLL_PARAMETERS");
  EXPECT_EQ(Verdict(unknown_figure, "2026-08", zero), "INVALID_PAYROLL_PARAMETERS");
  EXPECT_EQ(Verdict(text_figure, "2026-08", zero), "INVALID_PAYROLL_PARAMETERS");
  EXPECT_EQ(Verdict(json::array(), "2026-08", zero), "INVALID_PAYROLL_PARAMETERS");
  // Each figure within what a real month can have, its edges included.
  const std::tuple<const char*, json, bool> figures[] = {{"uf", -1e308, false},
                                                         {"uf", 0, false},
                                                         {"uf", 1e6, true},
                                                         {"uf", 1e6 + 1, false},
                                                         {"minimum_wage", -1, false},
                                                         {"health_rate", 100, true},
                                                         {"health_rate", 101, false},
                                                         {"accident_rate", -0.1, false},
                                                         {"days_worked", 0, true},
                                                         {"days_worked", 31, true},
                                                         {"days_worked", 32, false},
                                                         {"pension_cap_uf", 5e3, false},
                                                         {"afp_commission", 1e308, false}};
  for (const auto& [key, value, accepted] : figures) {
    auto changed = snapshot;
    // Replaces a figure the snapshot has, such as health_rate, or adds one it lacks, such as uf.
    // -1e308 is finite, so it is the range that refuses it.
    changed[key] = value;
    EXPECT_EQ(Verdict(changed, "2026-08", zero), accepted ? "" : "INVALID_PAYROLL_PARAMETERS") << key << " " << value;
  }

  const std::pair<const char*, json> bad_amounts[] = {
      {"negative", -1}, {"cents", 0.5}, {"text", "0"}, {"null", nullptr}, {"huge", 1e12}};
  for (const auto& [what, value] : bad_amounts) {
    auto g = zero;
    // The totals stay at 0, yet the answer is about amounts, because the group is refused before
    // the sums are compared.
    g.deductions["advances"] = value;
    EXPECT_EQ(Verdict(snapshot, "2026-08", g), "INVALID_PAYROLL_AMOUNTS") << what;
  }
  auto missing = zero;
  missing.totals.erase("tax_base");
  auto extra = zero;
  extra.earnings["tips"] = 0;
  auto renamed = zero;
  // Still six keys, so the size check passes and the lookup of "other" refuses it; the two cases
  // above fail on the size.
  renamed.deductions.erase("other");
  renamed.deductions["others"] = 0;
  for (const auto& g : {missing, extra, renamed}) EXPECT_EQ(Verdict(snapshot, "2026-08", g), "INVALID_PAYROLL_AMOUNTS");
}

TEST(PayrollRules, EmployeeFields) {
  EXPECT_EQ(HealthRateHundredths(7), 700);
  EXPECT_EQ(HealthRateHundredths(7.25), 725);
  // 8.2 has no exact binary form and is held slightly below its value, so cutting off the decimals
  // of 100 times it would give 819; the scaling has to round.
  EXPECT_EQ(HealthRateHundredths(8.2), 820);
  for (const double bad : {6.99, 6.5, 7.255, -7.0, 100.01}) EXPECT_FALSE(HealthRateHundredths(bad)) << bad;
  EXPECT_EQ(WholePesos(0), 0);
  EXPECT_EQ(WholePesos(553553), 553553);
  for (const double bad : {-1.0, 0.5, 1e12}) EXPECT_FALSE(WholePesos(bad)) << bad;
  EXPECT_EQ(PeriodMonth("2026-08-01"), "2026-08");
  // In turn: not the first day, no such month, no day, a one-digit month, and letters for the
  // year.
  for (const char* bad : {"2026-08-02", "2026-13-01", "2026-08", "2026-8-01", "abcd-08-01"}) {
    EXPECT_FALSE(PeriodMonth(bad)) << bad;
  }
  EXPECT_TRUE(IsCalendarDay("2024-02-29"));
  EXPECT_FALSE(IsCalendarDay("2026-02-29"));
  EXPECT_TRUE(IsAfpCode("PLANVITAL"));
  // Codes are compared exactly, so lower case is refused.
  EXPECT_FALSE(IsAfpCode("uno"));
  EXPECT_TRUE(IsContractType("work"));
  EXPECT_FALSE(IsContractType("Indefinido"));
}

}  // namespace
}  // namespace tendalia::payroll
