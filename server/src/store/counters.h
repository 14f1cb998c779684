#pragma once
#include <cstdint>
#include <string>

#include "store/database.h"

namespace tendalia::store {

// The next value of a named counter (1 for a new one), inside the caller's write transaction:
// consecutive, never repeated, whatever the concurrency (one atomic upsert that locks the row
// until commit). Name counters per business so businesses never wait on each other.
int64_t NextValue(Tx& tx, const std::string& name);

}  // namespace tendalia::store
