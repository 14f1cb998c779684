#pragma once
#include <cstdint>
#include <string>

#include "store/database.h"

namespace tendalia::store {

// The next value of a named counter (1 for a new one), inside the caller's write transaction:
// consecutive, never repeated, whatever the concurrency.
int64_t NextValue(Connection& conn, const std::string& name);

}  // namespace tendalia::store
