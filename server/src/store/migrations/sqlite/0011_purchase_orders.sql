-- Purchase orders: what a business ordered from a supplier for one branch, and what has arrived.
-- The state follows the receptions; an order is never deleted.
CREATE TABLE purchase_orders (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  order_number INTEGER NOT NULL,
  branch_id TEXT NOT NULL REFERENCES branches(id),
  supplier_id TEXT NOT NULL REFERENCES suppliers(id),
  order_date TEXT NOT NULL,
  expected_date TEXT,
  status TEXT NOT NULL CHECK (status IN ('pending', 'partial', 'completed', 'cancelled')),
  additional_costs_cents INTEGER NOT NULL CHECK (additional_costs_cents >= 0),
  total_cents INTEGER NOT NULL CHECK (total_cents >= 0),
  notes TEXT NOT NULL,
  created_by TEXT REFERENCES accounts(id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX purchase_orders_number ON purchase_orders(business_id, order_number);

-- One line per product as ordered. additional_cost_cents is the line's share of the order's
-- additional costs, fixed when the order is made, so every reception lands at the same cost.
CREATE TABLE purchase_order_items (
  id TEXT PRIMARY KEY,
  order_id TEXT NOT NULL REFERENCES purchase_orders(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  product_id TEXT NOT NULL REFERENCES products(id),
  quantity_ordered_milli INTEGER NOT NULL CHECK (quantity_ordered_milli > 0),
  quantity_received_milli INTEGER NOT NULL DEFAULT 0
    CHECK (quantity_received_milli >= 0 AND quantity_received_milli <= quantity_ordered_milli),
  unit_cost_cents INTEGER NOT NULL CHECK (unit_cost_cents >= 0),
  additional_cost_cents INTEGER NOT NULL CHECK (additional_cost_cents >= 0)
);
CREATE INDEX purchase_order_items_order ON purchase_order_items(order_id, position);
CREATE INDEX purchase_order_items_product ON purchase_order_items(product_id);
