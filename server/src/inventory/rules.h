#pragma once
// The rules of stock movements, without SQL or JSON.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tendalia::inventory {

// The nine manual kinds, in the order the movement form offers them.
bool IsManualKind(std::string_view kind);
// Entries add stock; every other kind takes it away.
bool IsEntryKind(std::string_view kind);

struct Adjustment {
  std::string kind;
  std::optional<int64_t> delta_milli;  // nothing when the typed quantity has more than three decimals
  std::string reason;                  // trimmed
  std::optional<int64_t> unit_cost_cents;
  bool unit_cost_given = false;
};

// Why a manual adjustment cannot be made (INVALID_MOVEMENT_TYPE, INVALID_QUANTITY, INVALID_REASON,
// INVALID_INPUT), or nothing. The bounds of amounts and quantities are checked before this.
std::optional<Error> AdjustmentProblem(const Adjustment& adjustment);

}  // namespace tendalia::inventory
