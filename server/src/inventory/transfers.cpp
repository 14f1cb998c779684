/*
 * Turns one transfer into two ledger movements of opposite sign within the caller's transaction,
 * then ties them to a shared id.
 */
#include "inventory/transfers.h"

#include "core/clock.h"
#include "core/error.h"
#include "core/ids.h"
#include "inventory/sql.h"
#include "inventory/transfer_rules.h"

namespace tendalia::inventory {

TransferDone ApplyTransfer(store::Tx& tx, const Transfer& t, Shortage shortage) {
  const auto product = tx.query(sql::kProductUnitCost, {t.product_id, t.business_id});
  // This check runs before anything is written, so a foreign product leaves no trace.
  if (product.rows.empty()) throw Refusal("INVALID_PRODUCT", "el producto no pertenece a este negocio.");
  TransferDone done;
  done.transfer_id = NewUuid();
  done.unit_cost_cents = product.rows[0].integer("purchase_price_cents");
  // One moment for both sides, so the two movements sort together in every history.
  const std::string now = NowIso();
  // The exit goes first: a refused shortage throws here, before the entry exists.
  done.out = ApplyMovement(tx,
                           {t.business_id, t.from.id, t.product_id, kTransferOut, -t.quantity_milli,
                            TransferOutReason(t.to.name, t.notes), done.unit_cost_cents, t.performed_by, now},
                           shortage);
  // Incoming goods must not be refused because the destination stays below zero, as with -2000 +
  // 1000, hence kAllow whatever the caller chose.
  done.in = ApplyMovement(tx,
                          {t.business_id, t.to.id, t.product_id, kTransferIn, t.quantity_milli,
                           TransferInReason(t.from.name, t.notes), done.unit_cost_cents, t.performed_by, now},
                          Shortage::kAllow);
  // Linking comes last because it needs both movement ids.
  tx.query(sql::kLinkTransfer, {done.transfer_id, done.out.movement_id, done.in.movement_id});
  return done;
}

}  // namespace tendalia::inventory
