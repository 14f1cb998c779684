-- The business report of a year reads its figures kept per branch and day (and month) instead of
-- every sale line and payment: each product's revenue share and cost per branch and day join its units, and each
-- payment method gets its count and amount per branch and day. Sales, returns and cancellations
-- keep both up to date as they keep the units.
--
-- revenue_millicents is the product's share of its sales' revenue (the total less VAT, after the
-- discount) in thousandths of a cent, so that adding many lines' shares rounds once, to cents, when
-- the report is read. cost_cents is the cost of the units that were not returned.
ALTER TABLE sales_product_days ADD COLUMN revenue_millicents INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sales_product_days ADD COLUMN cost_cents INTEGER NOT NULL DEFAULT 0;

UPDATE sales_product_days SET revenue_millicents = kept.revenue, cost_cents = kept.cost
FROM (
  SELECT s.branch_id, s.sold_on, i.product_id,
         SUM(CASE WHEN i.quantity_milli > 0 AND s.subtotal_cents > 0
                  THEN CAST(ROUND(CAST(i.line_total_cents AS REAL) * (i.quantity_milli - i.returned_milli)
                                  / i.quantity_milli * s.net_cents / s.subtotal_cents * 1000) AS INTEGER)
                  ELSE 0 END) AS revenue,
         SUM(((i.quantity_milli - i.returned_milli) * i.unit_cost_cents + 500) / 1000) AS cost
  FROM sales s JOIN sale_items i ON i.sale_id = s.id
  WHERE s.status <> 'cancelled'
  GROUP BY s.branch_id, s.sold_on, i.product_id
) AS kept
WHERE sales_product_days.branch_id = kept.branch_id AND sales_product_days.sold_on = kept.sold_on
  AND sales_product_days.product_id = kept.product_id;

-- The same figures per calendar month, so that a year is twelve rows per product; the days stay for
-- the edges of a period that does not start or end with a month, and for the dashboard.
CREATE TABLE sales_product_months (
  branch_id TEXT NOT NULL REFERENCES branches(id) ON DELETE CASCADE,
  month TEXT NOT NULL,
  product_id TEXT NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  product_name TEXT NOT NULL,
  units_milli INTEGER NOT NULL,
  revenue_millicents INTEGER NOT NULL,
  cost_cents INTEGER NOT NULL,
  PRIMARY KEY (branch_id, month, product_id)
);

INSERT INTO sales_product_months (branch_id, month, product_id, product_name, units_milli, revenue_millicents,
                                  cost_cents)
SELECT branch_id, SUBSTR(sold_on, 1, 7), product_id, MAX(product_name), SUM(units_milli), SUM(revenue_millicents),
       SUM(cost_cents)
FROM sales_product_days
GROUP BY branch_id, SUBSTR(sold_on, 1, 7), product_id;

CREATE TABLE sales_payment_days (
  branch_id TEXT NOT NULL REFERENCES branches(id) ON DELETE CASCADE,
  sold_on TEXT NOT NULL,
  method TEXT NOT NULL,
  payments INTEGER NOT NULL,
  amount_cents INTEGER NOT NULL,
  PRIMARY KEY (branch_id, sold_on, method)
);

INSERT INTO sales_payment_days (branch_id, sold_on, method, payments, amount_cents)
SELECT s.branch_id, s.sold_on, p.method, COUNT(*), SUM(p.amount_cents)
FROM sales s JOIN sale_payments p ON p.sale_id = s.id
WHERE s.status <> 'cancelled'
GROUP BY s.branch_id, s.sold_on, p.method;

-- The report no longer joins sales to their lines and payments; every sale paid for these.
DROP INDEX sales_branch_day_lines;
DROP INDEX sale_items_report;
DROP INDEX sale_payments_report;
