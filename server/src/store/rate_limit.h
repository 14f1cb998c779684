#pragma once
#include <cstdint>
#include <string>

#include "store/database.h"

namespace tendalia::store {

// Fixed-window counters kept in the database, so every server process sees the same counts.
// Each call runs in its own write transaction on `conn`.
int64_t CountHit(Connection& conn, const std::string& key, int64_t window_seconds, int64_t now);
int64_t CurrentHits(Connection& conn, const std::string& key, int64_t window_seconds, int64_t now);
void ClearHits(Connection& conn, const std::string& key);

}  // namespace tendalia::store
