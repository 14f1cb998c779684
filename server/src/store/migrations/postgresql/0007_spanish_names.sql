-- Names sort and repeat as a Spanish reader sees them, with the same ICU rules and collation names
-- the server gives SQLite: es_sort for order (ties between texts ICU holds equal fall to their
-- bytes), es_ci_ai for sameness, blind to case and accents but not to ñ.
CREATE COLLATION IF NOT EXISTS es_sort (provider = icu, locale = 'es');
CREATE COLLATION IF NOT EXISTS es_ci_ai (provider = icu, locale = 'es-u-ks-level1', deterministic = false);

-- Names that were distinct before and are the same now ("Lacteos" beside "Lácteos": lower() never
-- folded accents) would stop the new indexes. The oldest row keeps its name; each later one gets
-- its id appended, which no person typed, so no row is lost or merged behind the owner's back and
-- the screens show which ones to rename.
UPDATE categories SET name = name || ' (' || id || ')'
WHERE EXISTS (
  SELECT 1 FROM categories AS older
  WHERE older.business_id = categories.business_id AND older.name = categories.name COLLATE es_ci_ai
    AND (older.created_at < categories.created_at OR (older.created_at = categories.created_at AND older.id < categories.id))
);
UPDATE branches SET name = name || ' (' || id || ')'
WHERE EXISTS (
  SELECT 1 FROM branches AS older
  WHERE older.business_id = branches.business_id AND older.name = branches.name COLLATE es_ci_ai
    AND (older.created_at < branches.created_at OR (older.created_at = branches.created_at AND older.id < branches.id))
);

DROP INDEX categories_business_name;
CREATE UNIQUE INDEX categories_business_name ON categories(business_id, name COLLATE es_ci_ai);
-- The exact-name UNIQUE of branches stays, as it must on SQLite, so both engines keep one schema.
CREATE UNIQUE INDEX branches_business_name ON branches(business_id, name COLLATE es_ci_ai);

-- Lists read in this order; an index in it saves the sort.
DROP INDEX products_business_name;
CREATE INDEX products_business_name ON products(business_id, name COLLATE es_sort);
DROP INDEX customers_business_name;
CREATE INDEX customers_business_name ON customers(business_id, name COLLATE es_sort);
