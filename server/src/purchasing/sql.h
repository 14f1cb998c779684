#pragma once

namespace tendalia::purchasing::sql {

inline constexpr const char* kInsertOrder =
    "INSERT INTO purchase_orders (id, business_id, order_number, branch_id, supplier_id, order_date, expected_date, "
    "status, additional_costs_cents, total_cents, notes, created_by, created_at, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, 'pending', $8, $9, $10, $11, $12, $12)";
inline constexpr const char* kInsertItem =
    "INSERT INTO purchase_order_items (id, order_id, position, product_id, quantity_ordered_milli, "
    "unit_cost_cents, additional_cost_cents) VALUES ($1, $2, $3, $4, $5, $6, $7)";

// Newest first, a page at a time (the orders still waiting for goods are usually the recent ones);
// the next page starts below the number of the last order shown (purchase_orders_number).
#define TENDALIA_ORDER_LIST                                                                                     \
  "SELECT o.id, o.order_number, b.name AS branch_name, s.legal_name AS supplier_name, o.order_date, o.status, " \
  "o.total_cents FROM purchase_orders o "                                                                       \
  "JOIN branches b ON b.id = o.branch_id JOIN suppliers s ON s.id = o.supplier_id WHERE o.business_id = $1 "
inline constexpr const char* kListOrders = TENDALIA_ORDER_LIST "ORDER BY o.order_number DESC LIMIT $2";
inline constexpr const char* kListOrdersBefore =
    TENDALIA_ORDER_LIST "AND o.order_number < $3 ORDER BY o.order_number DESC LIMIT $2";
#undef TENDALIA_ORDER_LIST
// The figures over every order of the business, which the list shows only a page of.
inline constexpr const char* kOrdersSummary =
    "SELECT COALESCE(SUM(CASE WHEN status IN ('pending', 'partial') THEN 1 ELSE 0 END), 0) AS open_count, "
    "COALESCE(SUM(CASE WHEN status = 'completed' THEN 1 ELSE 0 END), 0) AS completed_count, "
    "COALESCE(SUM(total_cents), 0) AS total_cents FROM purchase_orders WHERE business_id = $1";

inline constexpr const char* kOpenOrdersOfBranch =
    "SELECT COUNT(*) AS open_count FROM purchase_orders WHERE business_id = $1 AND branch_id = $2 "
    "AND status IN ('pending', 'partial')";

inline constexpr const char* kOrderOfBusiness =
    "SELECT id, order_number, branch_id, status FROM purchase_orders WHERE id = $1 AND business_id = $2";
// A write that changes nothing but holds the order until commit, so receptions of one order take
// turns and each sees what the one before it received.
inline constexpr const char* kLockOrder =
    "UPDATE purchase_orders SET updated_at = $3 WHERE id = $1 AND business_id = $2 "
    "RETURNING id, order_number, branch_id, status";
inline constexpr const char* kSetStatus = "UPDATE purchase_orders SET status = $2, updated_at = $3 WHERE id = $1";

inline constexpr const char* kItems =
    "SELECT i.id, i.product_id, p.name AS product_name, p.unit_code, i.quantity_ordered_milli, "
    "i.quantity_received_milli, i.unit_cost_cents, i.additional_cost_cents FROM purchase_order_items i "
    "JOIN products p ON p.id = i.product_id WHERE i.order_id = $1 ORDER BY i.position";
// Adds a reception only while it fits what is still missing; no row back means it did not fit.
inline constexpr const char* kReceive =
    "UPDATE purchase_order_items SET quantity_received_milli = quantity_received_milli + $3 "
    "WHERE id = $1 AND order_id = $2 AND quantity_received_milli + $3 <= quantity_ordered_milli "
    "RETURNING quantity_received_milli";

}  // namespace tendalia::purchasing::sql
