-- Online sales: how each business offers its public storefront, and the orders its customers
-- send from there. The storefront's address is the business's public_store_slug (every business
-- has one since it was created); a business without a settings row sells online from its first
-- branch, with the storefront on.
CREATE TABLE storefront_settings (
  business_id TEXT PRIMARY KEY REFERENCES businesses(id) ON DELETE CASCADE,
  branch_id TEXT REFERENCES branches(id),
  is_enabled BOOLEAN NOT NULL DEFAULT TRUE,
  updated_at TEXT NOT NULL
);

-- An order keeps the prices and names it was placed with, so a later price change is noticed
-- when it becomes a sale instead of silently charging something else. request_id is the
-- customer's sending: a repeat of it answers the same order.
CREATE TABLE online_orders (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  branch_id TEXT NOT NULL REFERENCES branches(id),
  order_number INTEGER NOT NULL,
  reference TEXT NOT NULL,
  request_id TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('pending', 'accepted', 'rejected', 'completed', 'cancelled')),
  customer_name TEXT NOT NULL,
  customer_phone TEXT NOT NULL,
  customer_email TEXT NOT NULL,
  delivery_address TEXT,
  notes TEXT NOT NULL,
  total_cents INTEGER NOT NULL CHECK (total_cents >= 0),
  sale_id TEXT REFERENCES sales(id),
  sale_number INTEGER,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (business_id, order_number),
  UNIQUE (business_id, request_id)
);
CREATE INDEX online_orders_business_status ON online_orders(business_id, status);
CREATE UNIQUE INDEX online_orders_sale ON online_orders(sale_id) WHERE sale_id IS NOT NULL;

CREATE TABLE online_order_items (
  order_id TEXT NOT NULL REFERENCES online_orders(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  product_id TEXT NOT NULL REFERENCES products(id),
  product_name TEXT NOT NULL,
  quantity_milli INTEGER NOT NULL CHECK (quantity_milli > 0),
  unit_price_cents INTEGER NOT NULL CHECK (unit_price_cents >= 0),
  PRIMARY KEY (order_id, position)
);
