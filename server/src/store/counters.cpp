#include "store/counters.h"

namespace tendalia::store {

int64_t NextValue(Connection& conn, const std::string& name) {
  return conn
      .query(
          "INSERT INTO counters (name, value) VALUES ($1, 1) ON CONFLICT (name) DO UPDATE SET value = counters.value + "
          "1 "
          "RETURNING value",
          {name})
      .rows.at(0)
      .integer(0);
}

}  // namespace tendalia::store
