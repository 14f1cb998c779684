#include "core/clock.h"

#include <gtest/gtest.h>

#include <sstream>

#include <date/date.h>

namespace tendalia {
namespace {

Clock::time_point Utc(const std::string& iso) {
  std::istringstream in(iso);
  date::sys_time<std::chrono::seconds> t;
  in >> date::parse("%FT%TZ", t);
  return t;
}

// Sales are grouped by the shop's calendar day: near midnight and across daylight-saving changes
// the UTC date is often not the day the shop lived.
TEST(Clock, LocalDateFollowsTheShopsTimeZone) {
  const std::pair<const char*, const char*> cases[] = {
      {"2026-01-15T02:59:59Z", "2026-01-14"},  // summer time, UTC−3: still the evening before
      {"2026-01-15T03:00:00Z", "2026-01-15"}, {"2026-07-15T03:59:59Z", "2026-07-14"},  // winter time, UTC−4
      {"2026-07-15T04:00:00Z", "2026-07-15"}, {"2026-04-05T02:30:00Z", "2026-04-04"},  // the night clocks go back
      {"2026-04-05T03:30:00Z", "2026-04-04"}, {"2026-09-06T04:30:00Z", "2026-09-06"},  // the night clocks go forward
      {"2026-12-31T23:00:00Z", "2026-12-31"},
  };
  for (const auto& [utc, day] : cases) EXPECT_EQ(LocalDate(Utc(utc), "America/Santiago"), day) << utc;
  EXPECT_EQ(LocalDate(Utc("2026-01-15T02:59:59Z"), "UTC"), "2026-01-15");
}

}  // namespace
}  // namespace tendalia
