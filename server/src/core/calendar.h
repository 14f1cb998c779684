#pragma once
// Calendar days as the interface sends them ("YYYY-MM-DD"). Every date argument of every procedure
// passes this one check, so "2026-02-31" is refused alike wherever it is typed.

#include <date/date.h>

#include <optional>
#include <string_view>

namespace tendalia {

// The day when `text` is exactly YYYY-MM-DD and names a day that exists (2028-02-29 yes,
// 2026-02-31 and 2026-04-31 no), in the years 0001 to 9999.
std::optional<date::year_month_day> CalendarDay(std::string_view text);
inline bool IsCalendarDay(std::string_view text) { return CalendarDay(text).has_value(); }

}  // namespace tendalia
