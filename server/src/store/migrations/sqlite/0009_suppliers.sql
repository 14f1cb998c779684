-- The companies and people a business buys from. Purchase orders and expenses name them; a
-- supplier is deactivated, never deleted, so those keep pointing at it.
CREATE TABLE suppliers (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  legal_name TEXT NOT NULL,
  rut TEXT,
  contact_name TEXT,
  phone TEXT,
  email TEXT,
  address TEXT,
  is_active BOOLEAN NOT NULL DEFAULT TRUE,
  created_at TEXT NOT NULL
);
CREATE INDEX suppliers_business_name ON suppliers(business_id, legal_name COLLATE es_sort);
