/*
 * Hands out numbers from named rows, each request a single upsert that returns the last value now
 * taken.
 */
#include "store/counters.h"

namespace tendalia::store {
namespace {
constexpr const char* kNext =
    "INSERT INTO counters (name, value) VALUES ($1, 1) "
    "ON CONFLICT (name) DO UPDATE SET value = counters.value + 1 RETURNING value";

constexpr const char* kNextMany =
    "INSERT INTO counters (name, value) VALUES ($1, $2) "
    "ON CONFLICT (name) DO UPDATE SET value = counters.value + excluded.value RETURNING value";
}  // namespace

int64_t NextValue(Tx& tx, const std::string& name) { return tx.query(kNext, {name}).rows.at(0).integer(0); }

int64_t NextValues(Tx& tx, const std::string& name, int64_t count) {
  // A count below 1 would leave the counter still or move it back, and values would repeat.
  if (count < 1) throw StoreError("NextValues needs a count of at least 1");
  // From 5, a count of 3 moves the row to 8, and 8 - 3 + 1 = 6 is the first value taken.
  return tx.query(kNextMany, {name, count}).rows.at(0).integer(0) - count + 1;
}

}  // namespace tendalia::store
