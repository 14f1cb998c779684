/*
 * Converts instants to and from UTC text, and to the local day of a time zone.
 */
#include "core/clock.h"

#include <date/date.h>
#include <date/tz.h>

#include <sstream>

namespace tendalia {

std::string ToIso(Clock::time_point when) {
  // The floor to milliseconds fixes the seconds at three decimals, so texts of equal width sort in
  // time order.
  return date::format("%FT%TZ", std::chrono::floor<std::chrono::milliseconds>(when));
}

std::string LocalDate(Clock::time_point when, const std::string& zone) {
  // An unknown zone name makes locate_zone throw.
  const auto local = date::make_zoned(date::locate_zone(zone), std::chrono::floor<std::chrono::seconds>(when));
  return date::format("%F", local.get_local_time());
}

std::optional<Clock::time_point> FromIso(std::string_view iso) {
  std::istringstream in{std::string(iso)};
  date::sys_time<std::chrono::milliseconds> when;
  in >> date::parse("%FT%TZ", when);
  if (in.fail()) return std::nullopt;
  return Clock::time_point(when);
}

}  // namespace tendalia
