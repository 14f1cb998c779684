-- The business report reads a branch's sale lines and payments over calendar days. These indexes
-- answer both joins without touching the tables: the sales of the days with what each line's
-- share of revenue needs, then each sale's lines and payments.
CREATE INDEX sales_branch_day_lines ON sales(branch_id, sold_on, status, id, net_cents, subtotal_cents);
CREATE INDEX sale_items_report ON sale_items(sale_id, product_id, product_name, quantity_milli, returned_milli,
                                             line_total_cents, unit_cost_cents);
CREATE INDEX sale_payments_report ON sale_payments(sale_id, method, amount_cents);
