-- Operating expenses (rent, services, supplies) and the categories a business files them under.
-- Categories are the business's own words, apart from product categories; they are retired,
-- never deleted, so old expenses keep their category.
CREATE TABLE expense_categories (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  is_active BOOLEAN NOT NULL DEFAULT TRUE,
  created_at TEXT NOT NULL
);
CREATE UNIQUE INDEX expense_categories_business_name ON expense_categories(business_id, name COLLATE es_ci_ai);

-- expense_date is the calendar day the shop paid, as typed: never a moment, never shifted.
-- entry_number counts the business's expenses in the order they were recorded, so expenses of one
-- day list in a fixed order even when two were recorded in the same millisecond.
CREATE TABLE expenses (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  branch_id TEXT NOT NULL REFERENCES branches(id),
  category_id TEXT NOT NULL REFERENCES expense_categories(id),
  supplier_id TEXT REFERENCES suppliers(id),
  description TEXT NOT NULL,
  amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
  expense_date TEXT NOT NULL,
  payment_method TEXT NOT NULL,
  notes TEXT,
  registered_by TEXT REFERENCES accounts(id),
  entry_number INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE (business_id, entry_number)
);
-- The list and the dashboard read one branch over a range of days; a business without active
-- branches reads all of its own.
CREATE INDEX expenses_branch_date ON expenses(branch_id, expense_date);
CREATE INDEX expenses_business_date ON expenses(business_id, expense_date);
