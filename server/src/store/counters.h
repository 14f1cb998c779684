#pragma once
#include <cstdint>
#include <string>

#include "store/database.h"

namespace tendalia::store {

// The next value of a named counter (1 for a new one), inside the caller's write transaction:
// consecutive, never repeated, whatever the concurrency (one atomic upsert that locks the row
// until commit). Name counters per business so businesses never wait on each other.
int64_t NextValue(Tx& tx, const std::string& name);
// Takes `count` (at least 1) consecutive values at once, as `count` calls of NextValue would in a
// row, in one statement; answers the first of them.
int64_t NextValues(Tx& tx, const std::string& name, int64_t count);

}  // namespace tendalia::store
