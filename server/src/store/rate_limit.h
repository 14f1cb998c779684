#pragma once
#include <cstdint>
#include <string>

#include "store/database.h"

namespace tendalia::store {

// Fixed-window counters kept in the database, so every server process sees the same counts. Each
// call is one statement in the caller's write, atomic however many servers count at once.
// Counts one hit and answers the hits of the current window, this one included. A hit that
// starts a new window also clears away the long-expired counters (PruneHits), so the table holds
// about one window's worth of senders however many come and go.
int64_t CountHit(Tx& tx, const std::string& key, int64_t window_seconds, int64_t now);
// The hits of the current window, without counting.
int64_t CurrentHits(Tx& tx, const std::string& key, int64_t window_seconds, int64_t now);
void ClearHits(Tx& tx, const std::string& key);

// When the current window of `key` ends, in Unix seconds; `now` when no window is open.
int64_t WindowEnds(Tx& tx, const std::string& key, int64_t window_seconds, int64_t now);

// No counter may use a longer window: past it every counter has expired whatever its own window.
inline constexpr int64_t kLongestWindowSeconds = 3600;
// Deletes the counters whose window began over kLongestWindowSeconds ago, so the table does not
// grow with every sender ever seen. CountHit runs it as a window starts.
void PruneHits(Tx& tx, int64_t now);

}  // namespace tendalia::store
