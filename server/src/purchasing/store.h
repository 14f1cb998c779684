#pragma once
// Purchase orders in the database, as typed rows mapped by column name here only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/database.h"

namespace tendalia::purchasing {

struct NewOrder {
  std::string id, business_id, branch_id, supplier_id, order_date, notes, created_by, created_at;
  std::optional<std::string> expected_date;
  int64_t number = 0, additional_costs_cents = 0, total_cents = 0;
};
struct NewItem {
  std::string product_id;
  int64_t quantity_milli = 0, unit_cost_cents = 0, additional_cost_cents = 0;
};
void InsertOrder(store::Tx& tx, const NewOrder& order, const std::vector<NewItem>& items);

struct OrderRow {
  std::string id, branch_name, supplier_name, order_date, status;
  int64_t number = 0, total_cents = 0;
};
// One page of the business's orders, newest first; with `before_number`, those below it.
std::vector<OrderRow> ListOrders(store::Tx& tx, const std::string& business_id, int64_t limit,
                                 std::optional<int64_t> before_number);
struct OrdersSummary {
  int64_t open = 0, completed = 0, total_cents = 0;
};
OrdersSummary SummarizeOrders(store::Tx& tx, const std::string& business_id);

struct OrderHead {
  std::string id, branch_id, status;
  int64_t number = 0;
};
std::optional<OrderHead> FindOrder(store::Tx& tx, const std::string& business_id, const std::string& order_id);
// The same, holding the order until the caller's write commits.
std::optional<OrderHead> LockOrder(store::Tx& tx, const std::string& business_id, const std::string& order_id);
void SetStatus(store::Tx& tx, const std::string& order_id, const std::string& status);

struct ItemRow {
  std::string id, product_id, product_name, unit_code;
  int64_t ordered_milli = 0, received_milli = 0, unit_cost_cents = 0, additional_cost_cents = 0;
};
// In the order's own order of lines.
std::vector<ItemRow> Items(store::Tx& tx, const std::string& order_id);
// Adds `quantity_milli` to the line when it still fits what is missing; false (and no change) otherwise.
bool AddReceived(store::Tx& tx, const std::string& order_id, const std::string& item_id, int64_t quantity_milli);

}  // namespace tendalia::purchasing
