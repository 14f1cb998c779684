/*
 * Checks a report's period, splits it into whole calendar months plus edge days, and supplies the
 * report's cent rounding and stock words. PeriodProblem and SplitIntoMonths both parse through
 * Day, but only the first tests for an empty result, so it must have accepted the two days before
 * SplitIntoMonths runs.
 */
#include "reports/rules.h"

#include <date/date.h>

namespace tendalia::reports {
namespace {

std::optional<date::sys_days> Day(std::string_view text) {
  if (text.size() != 10) return std::nullopt;
  const std::string s(text);
  const date::year_month_day ymd{date::year{std::stoi(s.substr(0, 4))},
                                 date::month{static_cast<unsigned>(std::stoi(s.substr(5, 2)))},
                                 date::day{static_cast<unsigned>(std::stoi(s.substr(8, 2)))}};
  if (!ymd.ok()) return std::nullopt;
  return date::sys_days{ymd};
}

}  // namespace

std::optional<std::string> PeriodProblem(std::string_view from_day, std::string_view to_day) {
  const auto from = Day(from_day), to = Day(to_day);
  if (!from || !to) return "fecha no válida.";
  // Adding 1 counts both end days: a single day gives 1, and 2016-01-01 to 2025-12-31 gives 3653.
  const auto days = (*to - *from).count() + 1;
  if (days < 1) return "la fecha final es anterior a la inicial.";
  if (days > 3660) return "el período no puede pasar de diez años.";
  return std::nullopt;
}

PeriodParts SplitIntoMonths(std::string_view from_day, std::string_view to_day) {
  const auto from = *Day(from_day), to = *Day(to_day);
  const auto from_month = date::year_month_day{from}.year() / date::year_month_day{from}.month();
  const auto to_month = date::year_month_day{to}.year() / date::year_month_day{to}.month();
  // A month entered after its first day is left to the edge days: from 2025-12-15, first becomes
  // 2026-01.
  const auto first = date::sys_days{from_month / 1} == from ? from_month : from_month + date::months{1};
  const auto last = date::sys_days{to_month / date::last} == to ? to_month : to_month - date::months{1};
  PeriodParts parts;
  // No whole month fits: 2026-03-10 to 2026-03-20 gives first 2026-04 and last 2026-02.
  if (first > last) {
    parts.days.emplace_back(from_day, to_day);
    return parts;
  }
  parts.months = {date::format("%Y-%m", date::sys_days{first / 1}), date::format("%Y-%m", date::sys_days{last / 1})};
  if (const auto start = date::sys_days{first / 1}; from < start) {
    parts.days.emplace_back(from_day, date::format("%F", start - date::days{1}));
  }
  if (const auto end = date::sys_days{last / date::last}; end < to) {
    parts.days.emplace_back(date::format("%F", end + date::days{1}), to_day);
  }
  return parts;
}

// Integer division drops the fraction, so the half takes the value's sign: -500 becomes -1000 /
// 1000 = -1.
int64_t CentsOfMillicents(int64_t millicents) { return (millicents + (millicents >= 0 ? 500 : -500)) / 1000; }

std::string_view StockStatus(int64_t quantity_milli, int64_t minimum_milli) {
  if (quantity_milli <= 0) return "Agotado";
  if (quantity_milli <= minimum_milli) return "Stock bajo";
  return "Normal";
}

}  // namespace tendalia::reports
