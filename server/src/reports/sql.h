#pragma once
// The business report's own reads: the figures of a branch's products and payment methods that
// sales, returns and cancellations keep per calendar day (and, for products, per month). Cancelled
// sales count nowhere, as on the dashboard.

namespace tendalia::reports::sql {

inline constexpr const char* kProductMonths =
    "SELECT product_id, product_name, units_milli, revenue_millicents, cost_cents FROM sales_product_months "
    "WHERE branch_id = $1 AND month >= $2 AND month <= $3";
inline constexpr const char* kProductDays =
    "SELECT product_id, product_name, units_milli, revenue_millicents, cost_cents FROM sales_product_days "
    "WHERE branch_id = $1 AND sold_on >= $2 AND sold_on <= $3";

inline constexpr const char* kPaymentTotals =
    "SELECT method, SUM(payments) AS payments, SUM(amount_cents) AS amount, SUM(refunded_cents) AS refunded, "
    "SUM(rounding_cents) AS rounding FROM sales_payment_days WHERE branch_id = $1 AND sold_on >= $2 AND sold_on <= $3 "
    "GROUP BY method HAVING SUM(payments) > 0 OR SUM(refunded_cents) <> 0 ORDER BY 3 DESC, 1";

}  // namespace tendalia::reports::sql
