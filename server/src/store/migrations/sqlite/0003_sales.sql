-- Customers of a business (the register screen comes later; the point of sale picks from it).
CREATE TABLE customers (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  rut TEXT,
  phone TEXT,
  email TEXT,
  address TEXT,
  notes TEXT,
  is_active BOOLEAN NOT NULL DEFAULT TRUE,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX customers_business_name ON customers(business_id, name);

-- Sales. Figures the dashboard adds up are kept on the sale row, so a year of a busy branch is
-- one indexed range scan: net (total less VAT), cost of goods, and what returns took back.
CREATE TABLE sales (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  branch_id TEXT NOT NULL REFERENCES branches(id),
  customer_id TEXT REFERENCES customers(id),
  sale_number INTEGER NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('completed', 'cancelled', 'partially_returned', 'returned')),
  subtotal_cents INTEGER NOT NULL,
  discount_cents INTEGER NOT NULL,
  tax_cents INTEGER NOT NULL,
  total_cents INTEGER NOT NULL,
  net_cents INTEGER NOT NULL,
  cost_cents INTEGER NOT NULL,
  change_cents INTEGER NOT NULL,
  cash_cents INTEGER NOT NULL,          -- cash kept for the sale (cash amounts, change excluded)
  main_method TEXT NOT NULL,            -- the method of the largest payment
  refunded_cents INTEGER NOT NULL DEFAULT 0,
  refunded_net_cents INTEGER NOT NULL DEFAULT 0,
  refunded_cash_cents INTEGER NOT NULL DEFAULT 0,
  returned_cost_cents INTEGER NOT NULL DEFAULT 0,
  notes TEXT,
  sold_by TEXT REFERENCES accounts(id),
  sold_at TEXT NOT NULL,
  sold_on TEXT NOT NULL,                -- calendar day of sold_at in the business's time zone
  cancellation_reason TEXT,
  cancelled_at TEXT,
  cancelled_by TEXT REFERENCES accounts(id),
  UNIQUE (business_id, sale_number)
);
CREATE INDEX sales_branch_time ON sales(branch_id, sold_at);
CREATE INDEX sales_branch_day ON sales(branch_id, sold_on);
CREATE INDEX sales_customer ON sales(customer_id);

CREATE TABLE sale_items (
  id TEXT PRIMARY KEY,
  sale_id TEXT NOT NULL REFERENCES sales(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  product_id TEXT NOT NULL REFERENCES products(id),
  product_name TEXT NOT NULL,
  internal_code TEXT NOT NULL,
  quantity_milli INTEGER NOT NULL,
  unit_price_cents INTEGER NOT NULL,
  line_total_cents INTEGER NOT NULL,
  unit_cost_cents INTEGER NOT NULL,
  returned_milli INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX sale_items_sale ON sale_items(sale_id, position);

CREATE TABLE sale_payments (
  id TEXT PRIMARY KEY,
  sale_id TEXT NOT NULL REFERENCES sales(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  method TEXT NOT NULL CHECK (method IN ('cash', 'debit_card', 'credit_card', 'transfer', 'other')),
  amount_cents INTEGER NOT NULL,
  tendered_cents INTEGER NOT NULL,
  change_cents INTEGER NOT NULL
);
CREATE INDEX sale_payments_sale ON sale_payments(sale_id, position);

-- Money given back: a return of some units, or the cancellation of the whole sale.
CREATE TABLE sale_refunds (
  id TEXT PRIMARY KEY,
  sale_id TEXT NOT NULL REFERENCES sales(id) ON DELETE CASCADE,
  branch_id TEXT NOT NULL REFERENCES branches(id),
  kind TEXT NOT NULL CHECK (kind IN ('return', 'cancellation')),
  amount_cents INTEGER NOT NULL,
  cash_cents INTEGER NOT NULL,
  reason TEXT NOT NULL,
  created_by TEXT REFERENCES accounts(id),
  created_at TEXT NOT NULL
);
CREATE INDEX sale_refunds_branch_time ON sale_refunds(branch_id, created_at);

CREATE TABLE cash_sessions (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  branch_id TEXT NOT NULL REFERENCES branches(id),
  opening_cents INTEGER NOT NULL,
  opened_by TEXT REFERENCES accounts(id),
  opened_at TEXT NOT NULL,
  closed_at TEXT,
  closed_by TEXT REFERENCES accounts(id),
  expected_cents INTEGER,
  counted_cents INTEGER,
  difference_cents INTEGER,
  notes TEXT
);
-- At most one open drawer per branch, whatever the concurrency.
CREATE UNIQUE INDEX cash_sessions_open ON cash_sessions(branch_id) WHERE closed_at IS NULL;

CREATE TABLE cash_movements (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES cash_sessions(id) ON DELETE CASCADE,
  type TEXT NOT NULL CHECK (type IN ('income', 'expense')),
  amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
  reason TEXT NOT NULL,
  created_by TEXT REFERENCES accounts(id),
  created_at TEXT NOT NULL
);
CREATE INDEX cash_movements_session ON cash_movements(session_id);

-- What the dashboard adds up, answered from the index alone.
CREATE INDEX sales_branch_day_figures ON sales(branch_id, sold_on, status, net_cents, refunded_net_cents, cost_cents,
                                               returned_cost_cents);

-- Units sold per product, branch and day, kept with every sale, return and cancellation, so the
-- best seller of a year is a few thousand rows away instead of every sold line.
CREATE TABLE sales_product_days (
  branch_id TEXT NOT NULL REFERENCES branches(id) ON DELETE CASCADE,
  sold_on TEXT NOT NULL,
  product_id TEXT NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  product_name TEXT NOT NULL,
  units_milli INTEGER NOT NULL,
  PRIMARY KEY (branch_id, sold_on, product_id)
);
