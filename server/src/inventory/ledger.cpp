/*
 * Writes stock changes: each one updates a balance and inserts a movement that holds the balance
 * reached. ApplyMovement and ApplyMovements differ in how they draw sequence numbers from the
 * business's counter, singly or as a block, and both pass each numbered movement to ApplyNumbered.
 * Nothing here commits, so a refusal must travel out of the caller's transaction for the earlier
 * writes to be undone.
 */
#include "inventory/ledger.h"

#include <stdexcept>

#include "core/amounts.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/ids.h"
#include "inventory/sql.h"
#include "store/counters.h"

namespace tendalia::inventory {
// A business without a row is treated as one that refuses negative stock.
Shortage ShortageRule(store::Tx& tx, const std::string& business_id) {
  const auto found = tx.query(sql::kAllowsNegative, {business_id});
  return !found.rows.empty() && found.rows[0].boolean(0) ? Shortage::kAllow : Shortage::kRefuse;
}

namespace {

// `seq`: the movement's place in its business's ledger, taken from the counter by the caller.
Applied ApplyNumbered(store::Tx& tx, const Movement& m, Shortage shortage, int64_t seq) {
  const std::string now = m.occurred_at.empty() ? NowIso() : m.occurred_at;
  // A refusal below rolls the whole write back, this change included.
  const int64_t after =
      tx.query(sql::kAddStock, {m.product_id, m.branch_id, m.business_id, m.delta_milli, now}).rows.at(0).integer(0);
  // Only an exit can be short: an entry of 2000 on a balance of -5000 leaves -3000 and passes.
  const bool short_of_stock = m.delta_milli < 0 && after < 0;
  if (short_of_stock && shortage == Shortage::kRefuse) {
    throw Refusal("INSUFFICIENT_STOCK", "el stock disponible no alcanza para esta salida.");
  }
  if (after > kMaxStockThousandths || after < -kMaxStockThousandths) {
    throw Refusal("STOCK_OUT_OF_RANGE", "el stock quedaría fuera del rango admitido (±1.000.000.000 unidades).");
  }
  const std::string reason =
      short_of_stock && shortage == Shortage::kRecord ? m.reason + " (stock insuficiente al registrarla)" : m.reason;
  Applied applied{NewOrderedUuid(), after};
  store::Param cost = nullptr;
  if (m.unit_cost_cents) cost = *m.unit_cost_cents;
  store::Param by = nullptr;
  if (!m.performed_by.empty()) by = m.performed_by;
  tx.query(sql::kInsertMovement, {applied.movement_id, m.business_id, m.branch_id, m.product_id, m.kind, m.delta_milli,
                                  after, reason, cost, by, now, seq});
  return applied;
}

}  // namespace

Applied ApplyMovement(store::Tx& tx, const Movement& m, Shortage shortage) {
  return ApplyNumbered(tx, m, shortage, store::NextValue(tx, "movement_seq:" + m.business_id));
}

std::vector<Applied> ApplyMovements(store::Tx& tx, const std::vector<Movement>& movements, Shortage shortage) {
  std::vector<Applied> applied;
  if (movements.empty()) return applied;
  const std::string& business_id = movements.front().business_id;
  for (const auto& m : movements) {
    // The block of numbers comes from one business's counter, so a mixed list is rejected before
    // anything is written.
    if (m.business_id != business_id) throw std::logic_error("ApplyMovements takes one business's movements");
  }
  // The result is the first number of the block: if it is 2, three movements get 2, 3 and 4.
  const int64_t first = store::NextValues(tx, "movement_seq:" + business_id, static_cast<int64_t>(movements.size()));
  applied.reserve(movements.size());
  for (size_t i = 0; i < movements.size(); ++i) {
    applied.push_back(ApplyNumbered(tx, movements[i], shortage, first + static_cast<int64_t>(i)));
  }
  return applied;
}

}  // namespace tendalia::inventory
