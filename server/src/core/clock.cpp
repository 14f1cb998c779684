#include "core/clock.h"

#include <date/date.h>
#include <date/tz.h>

namespace tendalia {

std::string ToIso(Clock::time_point when) {
  return date::format("%FT%TZ", std::chrono::floor<std::chrono::milliseconds>(when));
}

std::string LocalDate(Clock::time_point when, const std::string& zone) {
  const auto local = date::make_zoned(date::locate_zone(zone), std::chrono::floor<std::chrono::seconds>(when));
  return date::format("%F", local.get_local_time());
}

}  // namespace tendalia
