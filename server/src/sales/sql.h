#pragma once
// The sales area's statements. Columns are named (or aliased) as store.cpp reads them.

namespace tendalia::sales::sql {

inline constexpr const char* kInsertSale =
    "INSERT INTO sales (id, business_id, branch_id, customer_id, sale_number, status, subtotal_cents, discount_cents, "
    "tax_cents, total_cents, net_cents, cost_cents, change_cents, cash_cents, main_method, notes, sold_by, sold_at, "
    "sold_on, rounding_cents) VALUES ($1, $2, $3, $4, $5, 'completed', $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, "
    "$16, $17, $18, $19)";
inline constexpr const char* kInsertItem =
    "INSERT INTO sale_items (id, sale_id, position, product_id, product_name, internal_code, quantity_milli, "
    "unit_price_cents, line_total_cents, unit_cost_cents) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)";
inline constexpr const char* kInsertPayment =
    "INSERT INTO sale_payments (id, sale_id, position, method, amount_cents, tendered_cents, change_cents) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7)";

// Takes the sale's row lock before it is read, so two cancellations or returns of one sale run
// one after the other, the second seeing what the first gave back.
inline constexpr const char* kLockSale = "UPDATE sales SET status = status WHERE id = $1 AND business_id = $2";
inline constexpr const char* kSale =
    "SELECT s.id, s.sale_number, s.status, s.sold_at, s.sold_on, COALESCE(NULLIF(a.full_name, ''), a.email) AS seller, "
    "s.notes, s.cancellation_reason, s.subtotal_cents, s.discount_cents, s.tax_cents, s.total_cents, s.net_cents, "
    "s.cash_cents, s.refunded_cents, s.refunded_cash_cents, s.branch_id, s.customer_id, s.rounding_cents, "
    "s.refunded_rounding_cents "
    "FROM sales s LEFT JOIN accounts a ON a.id = s.sold_by WHERE s.id = $1 AND s.business_id = $2";
inline constexpr const char* kItems =
    "SELECT id, product_id, product_name, internal_code, quantity_milli, unit_price_cents, line_total_cents, "
    "unit_cost_cents, returned_milli FROM sale_items WHERE sale_id = $1 ORDER BY position";
inline constexpr const char* kPayments =
    "SELECT method, amount_cents, tendered_cents, change_cents FROM sale_payments WHERE sale_id = $1 ORDER BY position";

// Streamed: the positions of this list are read in store.cpp. A page of the branch's sales, newest
// first; the next page starts after (sold_at, sale_number) of the last row shown. The range on sold_at
// alone lets both engines walk sales_branch_recent backwards; the OR only drops the rows of that same
// instant already shown.
#define TENDALIA_SALE_LIST                                                                                  \
  "SELECT s.id, s.sale_number, s.sold_at, s.total_cents, s.main_method, COALESCE(NULLIF(a.full_name, ''), " \
  "a.email), s.status, s.cancellation_reason, s.rounding_cents, d.document_type, d.folio, d.status, "       \
  "d.status_detail FROM sales s LEFT JOIN accounts a ON a.id = s.sold_by LEFT JOIN tax_documents d "        \
  "ON d.sale_id = s.id AND d.document_type IN (33, 39) AND d.replaced_by IS NULL "                          \
  "WHERE s.business_id = $1 AND s.branch_id = $2 "
#define TENDALIA_SALE_ORDER " ORDER BY s.sold_at DESC, s.sale_number DESC LIMIT $3"
inline constexpr const char* kListSales = TENDALIA_SALE_LIST TENDALIA_SALE_ORDER;
inline constexpr const char* kListSalesBefore =
    TENDALIA_SALE_LIST "AND s.sold_at <= $4 AND (s.sold_at < $4 OR s.sale_number < $5)" TENDALIA_SALE_ORDER;
// One calendar day of the branch (sold_on, in the business's time zone).
inline constexpr const char* kListSalesOfDay = TENDALIA_SALE_LIST "AND s.sold_on = $4" TENDALIA_SALE_ORDER;
inline constexpr const char* kListSalesOfDayBefore = TENDALIA_SALE_LIST
    "AND s.sold_on = $4 AND s.sold_at <= $5 AND (s.sold_at < $5 OR s.sale_number < $6)" TENDALIA_SALE_ORDER;
// A sale looked up by its number, in the branch the list shows.
inline constexpr const char* kListSaleNumbered = TENDALIA_SALE_LIST "AND s.sale_number = $4" TENDALIA_SALE_ORDER;
#undef TENDALIA_SALE_ORDER
#undef TENDALIA_SALE_LIST

inline constexpr const char* kCancel =
    "UPDATE sales SET status = 'cancelled', cancellation_reason = $3, cancelled_at = $4, cancelled_by = $5, "
    "refunded_cents = total_cents, refunded_net_cents = net_cents, refunded_cash_cents = cash_cents, "
    "refunded_rounding_cents = rounding_cents, returned_cost_cents = cost_cents "
    "WHERE id = $1 AND business_id = $2 AND status = 'completed'";
inline constexpr const char* kReturnAll = "UPDATE sale_items SET returned_milli = quantity_milli WHERE sale_id = $1";
inline constexpr const char* kInsertRefund =
    "INSERT INTO sale_refunds (id, sale_id, branch_id, kind, amount_cents, cash_cents, reason, created_by, created_at, "
    "rounding_cents) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)";
// Never past what was sold, whatever else runs at the same time.
inline constexpr const char* kReturnItem =
    "UPDATE sale_items SET returned_milli = returned_milli + $2 WHERE id = $1 AND returned_milli + $2 <= "
    "quantity_milli";
inline constexpr const char* kRecordReturn =
    "UPDATE sales SET status = $2, refunded_cents = refunded_cents + $3, refunded_net_cents = refunded_net_cents + $4, "
    "refunded_cash_cents = refunded_cash_cents + $5, returned_cost_cents = returned_cost_cents + $6, "
    "refunded_rounding_cents = refunded_rounding_cents + $7 WHERE id = $1";

// Dashboard: the figures of the branch's sales per calendar day in a range. One grouped pass
// over the covering index serves both the period shown and the one before it; on PostgreSQL every
// extra pass over a year of sales is a full read of the index (or of the table itself while
// VACUUM has not yet marked its pages all-visible).
inline constexpr const char* kDailyFigures =
    "SELECT sold_on, SUM(net_cents - refunded_net_cents) AS revenue, SUM(cost_cents - returned_cost_cents) AS cost, "
    "COUNT(*) AS sale_count FROM sales WHERE branch_id = $1 AND sold_on >= $2 AND sold_on <= $3 "
    "AND status <> 'cancelled' GROUP BY sold_on";
inline constexpr const char* kBestProduct =
    "SELECT MAX(product_name) AS name, SUM(units_milli) AS units FROM sales_product_days WHERE branch_id = $1 "
    "AND sold_on >= $2 AND sold_on <= $3 GROUP BY product_id HAVING SUM(units_milli) > 0 ORDER BY units DESC, 1 LIMIT "
    "1";
inline constexpr const char* kCountProductDay =
    "INSERT INTO sales_product_days (branch_id, sold_on, product_id, product_name, units_milli, revenue_millicents, "
    "cost_cents) VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT (branch_id, sold_on, product_id) DO UPDATE SET "
    "units_milli = sales_product_days.units_milli + excluded.units_milli, "
    "revenue_millicents = sales_product_days.revenue_millicents + excluded.revenue_millicents, "
    "cost_cents = sales_product_days.cost_cents + excluded.cost_cents";
inline constexpr const char* kCountProductMonth =
    "INSERT INTO sales_product_months (branch_id, month, product_id, product_name, units_milli, revenue_millicents, "
    "cost_cents) VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT (branch_id, month, product_id) DO UPDATE SET "
    "units_milli = sales_product_months.units_milli + excluded.units_milli, "
    "revenue_millicents = sales_product_months.revenue_millicents + excluded.revenue_millicents, "
    "cost_cents = sales_product_months.cost_cents + excluded.cost_cents";
inline constexpr const char* kCountPaymentDay =
    "INSERT INTO sales_payment_days (branch_id, sold_on, method, payments, amount_cents, refunded_cents, "
    "rounding_cents) VALUES ($1, $2, $3, $4, $5, $6, $7) "
    "ON CONFLICT (branch_id, sold_on, method) DO UPDATE SET payments = sales_payment_days.payments + "
    "excluded.payments, amount_cents = sales_payment_days.amount_cents + excluded.amount_cents, "
    "refunded_cents = sales_payment_days.refunded_cents + excluded.refunded_cents, "
    "rounding_cents = sales_payment_days.rounding_cents + excluded.rounding_cents";
inline constexpr const char* kLatestSales =
    "SELECT id, sale_number, sold_at, status, total_cents, rounding_cents FROM sales WHERE branch_id = $1 "
    "ORDER BY sold_at DESC, sale_number DESC LIMIT 10";

// The drawer's figures: cash kept by sales made in a window, cash given back in it.
inline constexpr const char* kCashTaken =
    "SELECT COALESCE(SUM(cash_cents), 0) AS cash FROM sales WHERE branch_id = $1 AND sold_at >= $2 AND sold_at <= $3";
inline constexpr const char* kCashRefunded =
    "SELECT COALESCE(SUM(cash_cents), 0) AS cash FROM sale_refunds WHERE branch_id = $1 AND created_at >= $2 "
    "AND created_at <= $3";

// Queued sales set aside by a person; the same one set aside twice is kept once.
inline constexpr const char* kInsertDiscarded =
    "INSERT INTO discarded_sales (id, business_id, operation_id, note, reason, record, discarded_by, discarded_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (business_id, operation_id) DO NOTHING";

}  // namespace tendalia::sales::sql
