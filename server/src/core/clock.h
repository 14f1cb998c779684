#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tendalia {

using Clock = std::chrono::system_clock;

// UTC timestamp as ISO 8601 with milliseconds and `Z`: how times are stored and sent.
std::string ToIso(Clock::time_point when);
inline std::string NowIso() { return ToIso(Clock::now()); }
// Reads back what ToIso writes (milliseconds and a Z); nothing for any other text.
std::optional<Clock::time_point> FromIso(std::string_view iso);
// The calendar day "YYYY-MM-DD" of an instant in a time zone (such as "America/Santiago").
std::string LocalDate(Clock::time_point when, const std::string& zone);
inline int64_t NowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace tendalia
