#pragma once
#include <string>

#include "store/database.h"

namespace tendalia::store {

// Opens the SQLite database at a path behind the Database interface.
std::unique_ptr<Database> OpenSqlite(const std::string& path, const OpenOptions& options = {});

}  // namespace tendalia::store
