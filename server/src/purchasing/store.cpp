/*
 * Reads and writes purchase orders and their lines inside a transaction the caller opens, so
 * several calls can form one unit of work. Values are bound by position to statements from
 * purchasing/sql.h, and rows that come back are copied by column name into plain structs.
 * SetStatus, Items and AddReceived go by order id without a business id, so a caller should first
 * settle through FindOrder or LockOrder that the order is the business's.
 */
#include "purchasing/store.h"

#include "core/clock.h"
#include "core/ids.h"
#include "purchasing/purchasing.h"
#include "purchasing/sql.h"

namespace tendalia::purchasing {
namespace {

OrderHead HeadOf(const store::Row& r) {
  return {.id = r.text("id"),
          .branch_id = r.text("branch_id"),
          .status = r.text("status"),
          .number = r.integer("order_number")};
}

}  // namespace

// The id, number and totals come ready from the caller; nothing is computed or checked here. The
// order goes in before the lines that carry its id, and an empty `items` leaves an order without
// lines.
void InsertOrder(store::Tx& tx, const NewOrder& o, const std::vector<NewItem>& items) {
  tx.query(sql::kInsertOrder,
           {o.id, o.business_id, o.number, o.branch_id, o.supplier_id, o.order_date, store::OrNull(o.expected_date),
            o.additional_costs_cents, o.total_cents, o.notes, o.created_by, o.created_at});
  // Lines are numbered from 0 in the order given: three items get positions 0, 1 and 2.
  int64_t position = 0;
  for (const auto& item : items) {
    tx.query(sql::kInsertItem, {NewUuid(), o.id, position++, item.product_id, item.quantity_milli, item.unit_cost_cents,
                                item.additional_cost_cents});
  }
}

std::vector<OrderRow> ListOrders(store::Tx& tx, const std::string& business_id, int64_t limit,
                                 std::optional<int64_t> before_number) {
  std::vector<OrderRow> rows;
  // Both statements take the business and the limit first, and the paged one a third value. The
  // test is on the optional itself, so a number of 0 still counts as given.
  const auto found = before_number ? tx.query(sql::kListOrdersBefore, {business_id, limit, *before_number})
                                   : tx.query(sql::kListOrders, {business_id, limit});
  for (const auto& r : found.rows) {
    rows.push_back({.id = r.text("id"),
                    .branch_name = r.text("branch_name"),
                    .supplier_name = r.text("supplier_name"),
                    .order_date = r.text("order_date"),
                    .status = r.text("status"),
                    .number = r.integer("order_number"),
                    .total_cents = r.integer("total_cents")});
  }
  return rows;
}

OrdersSummary SummarizeOrders(store::Tx& tx, const std::string& business_id) {
  // Copied out, because the query's result is a temporary that ends with this statement; at(0)
  // relies on a row coming back.
  const auto r = tx.query(sql::kOrdersSummary, {business_id}).rows.at(0);
  return {r.integer("open_count"), r.integer("completed_count"), r.integer("total_cents")};
}

std::optional<OrderHead> FindOrder(store::Tx& tx, const std::string& business_id, const std::string& order_id) {
  const auto found = tx.query(sql::kOrderOfBusiness, {order_id, business_id});
  if (found.rows.empty()) return std::nullopt;
  return HeadOf(found.rows[0]);
}

std::optional<OrderHead> LockOrder(store::Tx& tx, const std::string& business_id, const std::string& order_id) {
  const auto found = tx.query(sql::kLockOrder, {order_id, business_id, NowIso()});
  if (found.rows.empty()) return std::nullopt;
  return HeadOf(found.rows[0]);
}

// Writes whatever status it is given and reports nothing back, so checking the move from the
// current status is up to the caller.
void SetStatus(store::Tx& tx, const std::string& order_id, const std::string& status) {
  tx.query(sql::kSetStatus, {order_id, status, NowIso()});
}

std::vector<ItemRow> Items(store::Tx& tx, const std::string& order_id) {
  std::vector<ItemRow> rows;
  for (const auto& r : tx.query(sql::kItems, {order_id}).rows) {
    rows.push_back({.id = r.text("id"),
                    .product_id = r.text("product_id"),
                    .product_name = r.text("product_name"),
                    .unit_code = r.text("unit_code"),
                    .ordered_milli = r.integer("quantity_ordered_milli"),
                    .received_milli = r.integer("quantity_received_milli"),
                    .unit_cost_cents = r.integer("unit_cost_cents"),
                    .additional_cost_cents = r.integer("additional_cost_cents")});
  }
  return rows;
}

int64_t OpenOrderCount(store::Tx& tx, const std::string& business_id, const std::string& branch_id) {
  return tx.query(sql::kOpenOrdersOfBranch, {business_id, branch_id}).rows.at(0).integer("open_count");
}

bool AddReceived(store::Tx& tx, const std::string& order_id, const std::string& item_id, int64_t quantity_milli) {
  // Success is read from whether the statement gives back a row, so a caller that ignores the
  // result misses a refusal.
  return !tx.query(sql::kReceive, {item_id, order_id, quantity_milli}).rows.empty();
}

}  // namespace tendalia::purchasing
