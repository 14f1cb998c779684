-- A customer's RUT is one per business however it was typed: "12.345.678-5", "123456785" and
-- "12345678-5" are the same person. rut_key holds the RUT reduced to its digits and K, and the
-- index keeps it unique even when two cashiers save at the same moment.
ALTER TABLE customers ADD COLUMN rut_key TEXT;

-- Rows written before the key existed: the customary separators are dropped. When two of them
-- are the same RUT, the oldest keeps the key and the later ones stay without one (their RUT text
-- is untouched), so nothing is lost and a later edit of them meets the rule.
UPDATE customers SET rut_key = REPLACE(REPLACE(REPLACE(UPPER(TRIM(rut)), '.', ''), '-', ''), ' ', '')
WHERE rut IS NOT NULL AND REPLACE(REPLACE(REPLACE(TRIM(rut), '.', ''), '-', ''), ' ', '') <> ''
  AND NOT EXISTS (
    SELECT 1 FROM customers AS older
    WHERE older.business_id = customers.business_id AND older.rut IS NOT NULL
      AND REPLACE(REPLACE(REPLACE(UPPER(TRIM(older.rut)), '.', ''), '-', ''), ' ', '')
          = REPLACE(REPLACE(REPLACE(UPPER(TRIM(customers.rut)), '.', ''), '-', ''), ' ', '')
      AND (older.created_at < customers.created_at OR (older.created_at = customers.created_at AND older.id < customers.id))
  );

CREATE UNIQUE INDEX customers_business_rut ON customers(business_id, rut_key) WHERE rut_key IS NOT NULL;

