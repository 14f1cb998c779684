#pragma once
// The stock ledger: every change of a branch's stock is a movement written in the same transaction
// as the new balance. Sales, purchases and manual adjustments all come through here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/database.h"

namespace tendalia::inventory {

// The nine manual kinds, in the order the movement form offers them.
bool IsManualKind(std::string_view kind);
// Entries add stock; every other kind takes it away.
bool IsEntryKind(std::string_view kind);

struct Movement {
  std::string business_id;
  std::string branch_id;
  std::string product_id;
  std::string kind;
  int64_t delta_milli = 0;
  std::string reason;
  std::optional<int64_t> unit_cost_cents;
  std::string performed_by;   // account id; empty for the system
  std::string occurred_at{};  // ISO time; empty for now
};

struct Applied {
  std::string movement_id;
  int64_t balance_after_milli = 0;
};

// Applies one movement inside the caller's write transaction. An exit that would leave the branch
// below zero is refused with INSUFFICIENT_STOCK unless `allow_negative`.
Applied ApplyMovement(store::Connection& conn, const Movement& movement, bool allow_negative);

// Whether the business lets stock go below zero.
bool AllowsNegativeStock(store::Connection& conn, const std::string& business_id);

}  // namespace tendalia::inventory
