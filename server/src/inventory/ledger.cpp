#include "inventory/ledger.h"

#include <algorithm>
#include <array>

#include "core/clock.h"
#include "core/error.h"
#include "core/ids.h"
#include "inventory/sql.h"
#include "store/counters.h"

namespace tendalia::inventory {
namespace {
constexpr std::array<std::string_view, 9> kManualKinds = {
    "manual_in", "purchase", "return_in", "manual_out", "loss", "damage", "expiration", "internal_use", "return_out"};
}

bool IsManualKind(std::string_view kind) {
  return std::find(kManualKinds.begin(), kManualKinds.end(), kind) != kManualKinds.end();
}

bool IsEntryKind(std::string_view kind) { return kind == "manual_in" || kind == "purchase" || kind == "return_in"; }

bool AllowsNegativeStock(store::Connection& conn, const std::string& business_id) {
  const auto found = conn.query(sql::kAllowsNegative, {business_id});
  return !found.rows.empty() && found.rows[0].boolean(0);
}

Applied ApplyMovement(store::Connection& conn, const Movement& m, bool allow_negative) {
  const auto current = conn.query(sql::kStock, {m.product_id, m.branch_id});
  const int64_t before = current.rows.empty() ? 0 : current.rows[0].integer(0);
  const int64_t after = before + m.delta_milli;
  if (m.delta_milli < 0 && after < 0 && !allow_negative) {
    throw Refusal("INSUFFICIENT_STOCK", "el stock disponible no alcanza para esta salida.");
  }
  const std::string now = m.occurred_at.empty() ? NowIso() : m.occurred_at;
  conn.query(sql::kUpsertStock, {m.product_id, m.branch_id, m.business_id, after, now});
  Applied applied{NewUuid(), after};
  store::Param cost = nullptr;
  if (m.unit_cost_cents) cost = *m.unit_cost_cents;
  store::Param by = nullptr;
  if (!m.performed_by.empty()) by = m.performed_by;
  conn.query(sql::kInsertMovement,
             {applied.movement_id, m.business_id, m.branch_id, m.product_id, m.kind, m.delta_milli, after, m.reason,
              cost, by, now, store::NextValue(conn, "inventory_movements")});
  return applied;
}

}  // namespace tendalia::inventory
