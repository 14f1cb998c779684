#pragma once
// The business report's own reads: sale lines and payments of a branch's sales over calendar
// days. Sales that were cancelled count nowhere, as on the dashboard.

namespace tendalia::reports::sql {

// One row per sale line, for the products table: added up by product in the server, since each
// line's share of its sale's revenue depends on that sale's net and subtotal.
inline constexpr const char* kSoldLines =
    "SELECT i.product_id, i.product_name, i.quantity_milli, i.returned_milli, i.line_total_cents, "
    "i.unit_cost_cents, s.net_cents, s.subtotal_cents FROM sales s JOIN sale_items i ON i.sale_id = s.id "
    "WHERE s.branch_id = $1 AND s.sold_on >= $2 AND s.sold_on <= $3 AND s.status <> 'cancelled'";

inline constexpr const char* kPaymentTotals =
    "SELECT p.method, COUNT(*) AS payments, SUM(p.amount_cents) AS amount FROM sales s "
    "JOIN sale_payments p ON p.sale_id = s.id WHERE s.branch_id = $1 AND s.sold_on >= $2 AND s.sold_on <= $3 "
    "AND s.status <> 'cancelled' GROUP BY p.method ORDER BY 3 DESC, 1";

}  // namespace tendalia::reports::sql
