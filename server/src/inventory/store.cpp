/*
 * Runs the inventory's read statements and turns their rows into typed values. Catalogue rows are
 * streamed to a callback one at a time, while a page of movements and the totals per product are
 * collected and returned. The streamed readers take columns by position, so a change to a SELECT
 * list in sql.h must be matched here. Everything runs on the caller's transaction and is limited
 * to the given business.
 */
#include "inventory/store.h"

#include "inventory/inventory.h"
#include "inventory/sql.h"

namespace tendalia::inventory {

void EachStockRow(store::Tx& tx, const std::string& business_id, const std::string& branch_id,
                  const std::function<void(const StockRow&)>& row) {
  // One row object is refilled for every product, so the callback must copy whatever it wants to
  // keep after it returns.
  StockRow out;
  // Positions follow kInventory's SELECT list; this is the one place that reads it.
  tx.each(sql::kInventory, {business_id, branch_id}, [&](const store::Cursor& r) {
    out.product_id = r.text(0);
    out.product_name = r.text(1);
    out.internal_code = r.text(2);
    out.quantity_milli = r.integer(3);
    out.unit_code = r.text(4);
    out.minimum_milli = r.integer(5);
    out.purchase_price_cents = r.integer(6);
    row(out);
  });
}

namespace {
void EachPosRow(store::Tx& tx, const char* statement, std::initializer_list<store::Param> params,
                const std::function<void(const PosProductRow&)>& row) {
  // Positions follow the SELECT list shared by the point-of-sale statements.
  tx.each(statement, params, [&](const store::Cursor& r) {
    // Designated initializers must follow the order of the struct's fields, not of the columns,
    // which is why column 6 is read before 4 and 5.
    row({.product_id = r.text(0),
         .product_name = r.text(1),
         .internal_code = r.text(2),
         .barcode = r.text(3),
         .unit_code = r.text(6),
         .sale_price_cents = r.integer(4),
         .quantity_milli = r.integer(5)});
  });
}
}  // namespace

void EachPosProduct(store::Tx& tx, const std::string& business_id, const std::string& branch_id,
                    const std::function<void(const PosProductRow&)>& row) {
  EachPosRow(tx, sql::kPosCatalog, {business_id, branch_id}, row);
}

void FindPosProduct(store::Tx& tx, const std::string& business_id, const std::string& branch_id,
                    const std::string& code, const std::function<void(const PosProductRow&)>& row) {
  // The barcode statement excludes empty barcodes itself, but the one by internal code has no such
  // condition, so an empty code stops here.
  if (code.empty()) return;
  bool found = false;
  EachPosRow(tx, sql::kPosProductByBarcode, {business_id, branch_id, code}, [&](const PosProductRow& r) {
    found = true;
    row(r);
  });
  // Only tried when no barcode matched: if 123 is the barcode of one product and the internal code
  // of another, the callback sees just the first.
  if (!found) EachPosRow(tx, sql::kPosProductByCode, {business_id, branch_id, code}, row);
}

std::vector<MovementRow> Movements(store::Tx& tx, const std::string& business_id, const MovementFilter& filter) {
  // The order of insertion is the numbering of the placeholders: business, the filter's ids,
  // limit, then the position to continue from. With product and branch the limit is $4 and the
  // position $5 and $6; with a single id they are $3, $4 and $5.
  std::vector<store::Param> params{business_id};
  const char* statement = nullptr;
  const bool before = filter.before.has_value();
  if (filter.product_id && filter.branch_id) {
    params.insert(params.end(), {*filter.product_id, *filter.branch_id});
    statement = before ? sql::kProductBranchMovementsBefore : sql::kProductBranchMovements;
  } else if (filter.product_id) {
    params.emplace_back(*filter.product_id);
    statement = before ? sql::kProductMovementsBefore : sql::kProductMovements;
  } else {
    params.emplace_back(filter.branch_id.value_or(""));
    statement = before ? sql::kBranchMovementsBefore : sql::kBranchMovements;
  }
  params.emplace_back(filter.limit);
  // Both halves are needed because movements can share an occurred_at: continuing from (T, 7)
  // still returns (T, 6), but neither (T, 7) nor (T, 8).
  if (before) params.insert(params.end(), {filter.before->first, filter.before->second});
  const auto result = tx.query(statement, params);
  std::vector<MovementRow> rows;
  rows.reserve(result.rows.size());
  for (const auto& r : result.rows) {
    rows.push_back({.id = r.text("id"),
                    .occurred_at = r.text("occurred_at"),
                    .product_name = r.text("product_name"),
                    .branch_name = r.text("branch_name"),
                    .kind = r.text("movement_type"),
                    .reason = r.text("reason"),
                    .delta_milli = r.integer("quantity_delta_milli"),
                    .balance_after_milli = r.integer("balance_after_milli"),
                    .seq = r.integer("seq"),
                    .performed_by = r.optional_text("performed_by")});
  }
  return rows;
}

std::unordered_map<std::string, int64_t> StockTotals(store::Tx& tx, const std::string& business_id) {
  std::unordered_map<std::string, int64_t> totals;
  // The statement groups by product, so each id arrives once and emplace never meets a key it
  // already holds.
  tx.each(sql::kStockTotals, {business_id}, [&](const store::Cursor& r) {
    // Positions follow kStockTotals: product_id, total_milli.
    totals.emplace(std::string(r.text(0)), r.integer(1));
  });
  return totals;
}

// The is_active column is selected but not tested: an inactive product still belongs to its
// business.
bool ProductBelongs(store::Tx& tx, const std::string& product_id, const std::string& business_id) {
  return !tx.query(sql::kProductOfBusiness, {product_id, business_id}).rows.empty();
}

// A COUNT without GROUP BY yields one row even when nothing matches, so at(0) is valid. Negative
// balances count as stocked too.
int64_t StockedProductCount(store::Tx& tx, const std::string& business_id, const std::string& branch_id) {
  return tx.query(sql::kStockedProductsOfBranch, {business_id, branch_id}).rows.at(0).integer("stocked");
}

int64_t StockOnHand(store::Tx& tx, const std::string& business_id, const std::string& product_id) {
  return tx.query(sql::kProductStockTotal, {business_id, product_id}).rows.at(0).integer("total_milli");
}

}  // namespace tendalia::inventory
