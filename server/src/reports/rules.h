#pragma once
// The rules of the business report, over plain values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tendalia::reports {

// A report covers at most ten years, from its first day to its last: why the two days cannot
// make a period, or nothing. Both are "YYYY-MM-DD".
std::optional<std::string> PeriodProblem(std::string_view from_day, std::string_view to_day);

// A period read as the calendar months it covers whole, and single days at its edges: a year of a
// product is twelve rows of its monthly figures instead of one per day it sold.
struct PeriodParts {
  std::optional<std::pair<std::string, std::string>> months;  // first and last "YYYY-MM"
  std::vector<std::pair<std::string, std::string>> days;      // first and last "YYYY-MM-DD" of each edge
};
// The days must make a period (see PeriodProblem).
PeriodParts SplitIntoMonths(std::string_view from_day, std::string_view to_day);

// Thousandths of a cent to cents, half away from zero: a product's revenue over a period is the
// sum of its lines' shares, kept in thousandths so that it is rounded once.
int64_t CentsOfMillicents(int64_t millicents);

// The stock status words the inventory screen shows: out of stock at zero or below, low at or
// below the minimum.
std::string_view StockStatus(int64_t quantity_milli, int64_t minimum_milli);

}  // namespace tendalia::reports
