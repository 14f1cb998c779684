#pragma once
#include <memory>
#include <string>

#include "store/database.h"

namespace tendalia::store {

// A `postgresql://` (or `postgres://`) address as libpq reads it. One more query parameter is
// ours: `pool_size=N`, the most connections this process keeps open (16 unless given).
std::unique_ptr<Database> OpenPostgres(const std::string& url);

}  // namespace tendalia::store
