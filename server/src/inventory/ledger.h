#pragma once
// The stock ledger: every change of a branch's stock is a movement written in the same transaction
// as the new balance. Sales, purchases and manual adjustments all come through here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.h"

namespace tendalia::inventory {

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

// What an exit that leaves the branch below zero does.
enum class Shortage {
  kRefuse,  // INSUFFICIENT_STOCK (a business that does not allow negative stock)
  kAllow,   // goes below zero (a business that allows it; returns and cancellations)
  kRecord,  // a sale that already happened: goes below zero and the movement's reason says so
};

// Applies one movement inside the caller's write transaction: the balance changes in one atomic
// statement and the movement records the balance that statement produced. Stock beyond
// ±1.000.000.000 units is refused with STOCK_OUT_OF_RANGE.
Applied ApplyMovement(store::Tx& tx, const Movement& movement, Shortage shortage);
// The movements of one business in the order given, as many ApplyMovement calls would, with their
// ledger sequence numbers taken in one step (a sale's lines).
std::vector<Applied> ApplyMovements(store::Tx& tx, const std::vector<Movement>& movements, Shortage shortage);

// Whether the business lets stock go below zero: kAllow when it does, else kRefuse.
Shortage ShortageRule(store::Tx& tx, const std::string& business_id);

}  // namespace tendalia::inventory
