#pragma once
// What the inventory screens read, as typed rows; the ledger (ledger.h) writes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/database.h"

namespace tendalia::inventory {

struct StockRow {
  std::string product_id, product_name, internal_code, unit_code;
  int64_t quantity_milli = 0, minimum_milli = 0, purchase_price_cents = 0;
};
// Every active product of the business with its stock in the branch (0 where none was ever
// recorded), by name. Streamed: a catalogue of ten thousand products is not held twice.
void EachStockRow(store::Tx& tx, const std::string& business_id, const std::string& branch_id,
                  const std::function<void(const StockRow&)>& row);

struct PosProductRow {
  std::string_view product_id, product_name, internal_code, barcode, unit_code;
  int64_t sale_price_cents = 0, quantity_milli = 0;
};
// The point of sale's catalogue of the branch, streamed (the views are valid during the call only).
void EachPosProduct(store::Tx& tx, const std::string& business_id, const std::string& branch_id,
                    const std::function<void(const PosProductRow&)>& row);
// One active product by barcode (exact) or own code (any case), with its stock in the branch.
void FindPosProduct(store::Tx& tx, const std::string& business_id, const std::string& branch_id,
                    const std::string& code, const std::function<void(const PosProductRow&)>& row);

struct MovementRow {
  std::string id, occurred_at, product_name, branch_name, kind, reason;
  int64_t delta_milli = 0, balance_after_milli = 0, seq = 0;
  std::optional<std::string> performed_by;  // the person's name, else their e-mail
};
struct MovementFilter {
  std::optional<std::string> product_id, branch_id;  // at least one
  int64_t limit = 50;
  // Only those before this one (its occurred_at and seq): the page after it.
  std::optional<std::pair<std::string, int64_t>> before;
};
// One page, newest first.
std::vector<MovementRow> Movements(store::Tx& tx, const std::string& business_id, const MovementFilter& filter);

// Each product's stock summed over the active branches of the business; products never stocked
// are absent.
std::unordered_map<std::string, int64_t> StockTotals(store::Tx& tx, const std::string& business_id);

bool ProductBelongs(store::Tx& tx, const std::string& product_id, const std::string& business_id);

// One product's stock summed over every branch of the business, closed ones included (what the
// weighted cost averages over); 0 when never stocked, negative when the business let it go below zero.
int64_t StockOnHand(store::Tx& tx, const std::string& business_id, const std::string& product_id);

}  // namespace tendalia::inventory
