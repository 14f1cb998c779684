#include "core/clock.h"

#include <date/date.h>

namespace tendalia {

std::string ToIso(Clock::time_point when) {
  return date::format("%FT%TZ", std::chrono::floor<std::chrono::milliseconds>(when));
}

}  // namespace tendalia
