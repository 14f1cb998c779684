#pragma once
// When the outbox tries a message again, and when it stops trying.

#include <chrono>
#include <cstdint>
#include <optional>

namespace tendalia::mail {

inline constexpr int64_t kMaxAttempts = 10;

// The wait before the next try of a message that has failed `attempts` times: 30 seconds,
// doubling, at most an hour; nothing once it has failed kMaxAttempts times (it stays visible as
// failed).
std::optional<std::chrono::seconds> RetryDelay(int64_t attempts);

}  // namespace tendalia::mail
