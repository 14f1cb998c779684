#pragma once
// Stock moved between two branches of one business: an exit and an entry written together, linked
// by the transfer's id, both valued at the product's purchase price of the moment.

#include <cstdint>
#include <string>

#include "inventory/ledger.h"
#include "workspace/branches.h"

namespace tendalia::inventory {

struct Transfer {
  std::string business_id, product_id;
  workspace::Branch from, to;  // both checked to be active branches of the business
  int64_t quantity_milli = 0;  // above zero
  std::string notes;           // trimmed; may be empty
  std::string performed_by;    // account id
};

struct TransferDone {
  std::string transfer_id;
  Applied out, in;
  int64_t unit_cost_cents = 0;
};

// Applies a transfer inside the caller's write transaction. `shortage` decides an origin that does
// not hold the quantity (INSUFFICIENT_STOCK when kRefuse); a product of another business is refused
// with INVALID_PRODUCT. A refusal leaves both branches as they were.
TransferDone ApplyTransfer(store::Tx& tx, const Transfer& transfer, Shortage shortage);

}  // namespace tendalia::inventory
