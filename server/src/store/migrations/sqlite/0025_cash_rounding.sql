-- Cash is paid to the nearest ten pesos (Ley 20.956); a business may turn it off.
ALTER TABLE businesses ADD COLUMN cash_rounding BOOLEAN NOT NULL DEFAULT TRUE;

-- What a sale's cash paid beyond its exact share of the total (whole pesos, -5 to +4, when the
-- total is whole pesos), and what the cash given back for it differed from its exact share.
ALTER TABLE sales ADD COLUMN rounding_cents INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sales ADD COLUMN refunded_rounding_cents INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sale_refunds ADD COLUMN rounding_cents INTEGER NOT NULL DEFAULT 0;

-- The report's payment methods beside what returns gave back by each, and the cash rounding of
-- the day (sales less cash refunds) on the cash row, so that its figures meet the drawer's.
ALTER TABLE sales_payment_days ADD COLUMN refunded_cents INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sales_payment_days ADD COLUMN rounding_cents INTEGER NOT NULL DEFAULT 0;

-- Returns made before: the cash they gave back on the cash row, the rest on the sale's first
-- payment by another method (earlier refunds were not kept by method).
INSERT INTO sales_payment_days (branch_id, sold_on, method, payments, amount_cents, refunded_cents, rounding_cents)
SELECT branch_id, sold_on, method, 0, 0, SUM(back), 0
FROM (
  SELECT s.branch_id, s.sold_on, 'cash' AS method, s.refunded_cash_cents AS back
  FROM sales s
  WHERE s.status IN ('partially_returned', 'returned') AND s.refunded_cash_cents <> 0
  UNION ALL
  SELECT s.branch_id, s.sold_on,
         (SELECT p.method FROM sale_payments p WHERE p.sale_id = s.id AND p.method <> 'cash' ORDER BY p.position
          LIMIT 1) AS method,
         s.refunded_cents - s.refunded_cash_cents AS back
  FROM sales s
  WHERE s.status IN ('partially_returned', 'returned') AND s.refunded_cents > s.refunded_cash_cents
) AS given_back
WHERE method IS NOT NULL
GROUP BY branch_id, sold_on, method
ON CONFLICT (branch_id, sold_on, method) DO UPDATE SET refunded_cents = excluded.refunded_cents;
