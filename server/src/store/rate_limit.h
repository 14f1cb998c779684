#pragma once
#include <cstdint>
#include <string>

#include "store/database.h"

namespace tendalia::store {

// Fixed-window counters kept in the database, so every server process sees the same counts. Each
// call is one statement in the caller's write, atomic however many servers count at once.
// Counts one hit and answers the hits of the current window, this one included.
int64_t CountHit(Tx& tx, const std::string& key, int64_t window_seconds, int64_t now);
// The hits of the current window, without counting.
int64_t CurrentHits(Tx& tx, const std::string& key, int64_t window_seconds, int64_t now);
void ClearHits(Tx& tx, const std::string& key);

}  // namespace tendalia::store
