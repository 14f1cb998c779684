#include "mail/rules.h"

#include <algorithm>

namespace tendalia::mail {

std::optional<std::chrono::seconds> RetryDelay(int64_t attempts) {
  constexpr std::chrono::seconds kFirst{30};
  constexpr std::chrono::seconds kLongest{3600};
  if (attempts >= kMaxAttempts) return std::nullopt;
  const int64_t doublings = std::clamp<int64_t>(attempts - 1, 0, 7);  // 30 s << 7 is past the hour
  return std::min(kLongest, kFirst * (int64_t{1} << doublings));
}

}  // namespace tendalia::mail
