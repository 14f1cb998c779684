#pragma once
#include <string>
#include <vector>

#include "store/database.h"

namespace tendalia::store {

struct Migration {
  int version;
  const char* name;
  const char* sql;
};

// The migrations built into this program for the given engine, in version order.
const std::vector<Migration>& BuiltInMigrations(const std::string& engine);

// Applies each pending migration once, each in its own write transaction; several processes
// migrating the same database at once apply each version exactly once. Returns the names applied.
std::vector<std::string> Migrate(Database& db, const std::vector<Migration>& migrations);
std::vector<std::string> Migrate(Database& db);

}  // namespace tendalia::store
