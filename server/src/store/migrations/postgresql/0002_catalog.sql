-- Catalog: categories and products of each business.
CREATE TABLE categories (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT,
  is_active BOOLEAN NOT NULL DEFAULT TRUE,
  created_at TEXT NOT NULL
);
-- "Lácteos" and "lácteos" are the same category to a person.
CREATE UNIQUE INDEX categories_business_name ON categories(business_id, lower(name));

CREATE TABLE products (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  category_id TEXT REFERENCES categories(id),
  internal_code TEXT NOT NULL,
  barcode TEXT,
  name TEXT NOT NULL,
  brand TEXT,
  description TEXT,
  unit_code TEXT NOT NULL CHECK (unit_code IN ('unidad', 'kg', 'l', 'caja', 'paquete')),
  purchase_price_cents BIGINT NOT NULL CHECK (purchase_price_cents >= 0),
  sale_price_cents BIGINT NOT NULL CHECK (sale_price_cents >= 0),
  minimum_stock_milli BIGINT NOT NULL DEFAULT 0 CHECK (minimum_stock_milli >= 0),
  image_path TEXT,
  is_active BOOLEAN NOT NULL DEFAULT TRUE,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX products_internal_code ON products(business_id, internal_code);
CREATE UNIQUE INDEX products_barcode ON products(business_id, barcode) WHERE barcode IS NOT NULL AND barcode <> '';
CREATE INDEX products_business_name ON products(business_id, name);

-- Stock: one row per product and branch, changed only together with a movement.
CREATE TABLE inventory_stock (
  product_id TEXT NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  branch_id TEXT NOT NULL REFERENCES branches(id) ON DELETE CASCADE,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  quantity_milli BIGINT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (product_id, branch_id)
);
CREATE INDEX inventory_stock_branch ON inventory_stock(branch_id);

CREATE TABLE inventory_movements (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  branch_id TEXT NOT NULL REFERENCES branches(id),
  product_id TEXT NOT NULL REFERENCES products(id),
  movement_type TEXT NOT NULL,
  quantity_delta_milli BIGINT NOT NULL,
  balance_after_milli BIGINT NOT NULL,
  reason TEXT NOT NULL,
  unit_cost_cents BIGINT,
  performed_by TEXT REFERENCES accounts(id),
  occurred_at TEXT NOT NULL,
  seq BIGINT NOT NULL  -- order of movements written in the same millisecond
);
CREATE INDEX inventory_movements_branch ON inventory_movements(branch_id, occurred_at, seq);
CREATE INDEX inventory_movements_product ON inventory_movements(product_id, occurred_at, seq);

-- Stored files (product pictures); the bytes live under the data folder.
CREATE TABLE storage_objects (
  bucket TEXT NOT NULL,
  path TEXT NOT NULL,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  owner_id TEXT NOT NULL,  -- the record the object belongs to (a product)
  content_type TEXT NOT NULL,
  size_bytes BIGINT NOT NULL,
  created_by TEXT REFERENCES accounts(id),
  created_at TEXT NOT NULL,
  PRIMARY KEY (bucket, path)
);
CREATE INDEX storage_objects_owner ON storage_objects(owner_id);

-- Named counters advanced inside write transactions (movement order, and later sale numbers).
CREATE TABLE counters (
  name TEXT PRIMARY KEY,
  value BIGINT NOT NULL
);
