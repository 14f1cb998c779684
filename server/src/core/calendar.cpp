/*
 * Checks a day in three steps, its length and dashes, then its digits, then the calendar, and
 * answers nothing at the first that fails.
 */
#include "core/calendar.h"

namespace tendalia {

std::optional<date::year_month_day> CalendarDay(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const size_t starts[3] = {0, 5, 8};
  const size_t lengths[3] = {4, 2, 2};
  for (size_t p = 0; p < 3; ++p) {
    // Digits are read one by one so that signs and blanks are refused; four at most cannot
    // overflow an int.
    for (size_t i = starts[p]; i < starts[p] + lengths[p]; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      parts[p] = parts[p] * 10 + (text[i] - '0');
    }
  }
  // Year 0 exists for the calendar library but not for PostgreSQL's dates.
  if (parts[0] < 1) return std::nullopt;
  const date::year_month_day day{date::year{parts[0]}, date::month{static_cast<unsigned>(parts[1])},
                                 date::day{static_cast<unsigned>(parts[2])}};
  // Refuses month 13, day 0 or a day past the month's end.
  if (!day.ok()) return std::nullopt;
  return day;
}

}  // namespace tendalia
