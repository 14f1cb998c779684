#include "store/counters.h"

namespace tendalia::store {
namespace {
constexpr const char* kNext =
    "INSERT INTO counters (name, value) VALUES ($1, 1) "
    "ON CONFLICT (name) DO UPDATE SET value = counters.value + 1 RETURNING value";
}

int64_t NextValue(Tx& tx, const std::string& name) { return tx.query(kNext, {name}).rows.at(0).integer(0); }

}  // namespace tendalia::store
