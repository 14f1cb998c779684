-- A RUT's body may be typed with leading zeros ("07.654.321-6" is "7.654.321-6"): the key of
-- customers and employees drops them. When two rows of a business become the same RUT, the one
-- already holding the key without zeros keeps it (else the oldest takes it) and the other keeps the
-- key it had, so both stay, found by their RUT as before, and saving that other one again with the
-- RUT is refused as a repeat until the shop corrects or retires one of them.
UPDATE customers SET rut_key = LTRIM(SUBSTR(rut_key, 1, LENGTH(rut_key) - 1), '0') || SUBSTR(rut_key, LENGTH(rut_key), 1)
WHERE rut_key IS NOT NULL AND LENGTH(rut_key) > 1 AND SUBSTR(rut_key, 1, 1) = '0'
  AND NOT EXISTS (
    SELECT 1 FROM customers AS other
    WHERE other.business_id = customers.business_id AND other.id <> customers.id AND other.rut_key IS NOT NULL
      AND LENGTH(other.rut_key) > 1
      AND LTRIM(SUBSTR(other.rut_key, 1, LENGTH(other.rut_key) - 1), '0') || SUBSTR(other.rut_key, LENGTH(other.rut_key), 1)
          = LTRIM(SUBSTR(customers.rut_key, 1, LENGTH(customers.rut_key) - 1), '0') || SUBSTR(customers.rut_key, LENGTH(customers.rut_key), 1)
      AND (SUBSTR(other.rut_key, 1, 1) <> '0' OR other.created_at < customers.created_at
           OR (other.created_at = customers.created_at AND other.id < customers.id))
  );
UPDATE employees SET rut_key = LTRIM(SUBSTR(rut_key, 1, LENGTH(rut_key) - 1), '0') || SUBSTR(rut_key, LENGTH(rut_key), 1)
WHERE LENGTH(rut_key) > 1 AND SUBSTR(rut_key, 1, 1) = '0'
  AND NOT EXISTS (
    SELECT 1 FROM employees AS other
    WHERE other.business_id = employees.business_id AND other.id <> employees.id AND LENGTH(other.rut_key) > 1
      AND LTRIM(SUBSTR(other.rut_key, 1, LENGTH(other.rut_key) - 1), '0') || SUBSTR(other.rut_key, LENGTH(other.rut_key), 1)
          = LTRIM(SUBSTR(employees.rut_key, 1, LENGTH(employees.rut_key) - 1), '0') || SUBSTR(employees.rut_key, LENGTH(employees.rut_key), 1)
      AND (SUBSTR(other.rut_key, 1, 1) <> '0' OR other.created_at < employees.created_at
           OR (other.created_at = employees.created_at AND other.id < employees.id))
  );

-- A reception is the movement kind the inventory already names "Recepción de compra".
UPDATE inventory_movements SET movement_type = 'purchase' WHERE movement_type = 'purchase_in';

-- " Centro" and "Centro" are one name: names are kept trimmed. A name that would meet another once
-- trimmed keeps its text with its id appended, as the Spanish-name upgrade did, so nothing merges
-- behind the owner's back and the screen shows which one to rename.
UPDATE branches SET name = TRIM(name) || ' (' || id || ')'
WHERE name <> TRIM(name) AND EXISTS (
  SELECT 1 FROM branches AS other
  WHERE other.business_id = branches.business_id AND other.id <> branches.id
    AND TRIM(other.name) = TRIM(branches.name) COLLATE es_ci_ai
    AND (other.name = TRIM(other.name) OR other.created_at < branches.created_at
         OR (other.created_at = branches.created_at AND other.id < branches.id))
);
UPDATE branches SET name = TRIM(name) WHERE name <> TRIM(name);
UPDATE categories SET name = TRIM(name) || ' (' || id || ')'
WHERE name <> TRIM(name) AND EXISTS (
  SELECT 1 FROM categories AS other
  WHERE other.business_id = categories.business_id AND other.id <> categories.id
    AND TRIM(other.name) = TRIM(categories.name) COLLATE es_ci_ai
    AND (other.name = TRIM(other.name) OR other.created_at < categories.created_at
         OR (other.created_at = categories.created_at AND other.id < categories.id))
);
UPDATE categories SET name = TRIM(name) WHERE name <> TRIM(name);

-- A settlement saved again for the same employee and month replaces the one shown, after the user
-- said so; the one it replaced is kept here, as it was, and stays in the employee's history.
CREATE TABLE replaced_payroll_liquidations (
  id TEXT PRIMARY KEY,
  liquidation_id TEXT NOT NULL REFERENCES payroll_liquidations(id),
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  employee_id TEXT NOT NULL REFERENCES employees(id),
  period TEXT NOT NULL,
  parameters TEXT NOT NULL,
  document TEXT NOT NULL,
  gross_pay BIGINT NOT NULL,
  total_deductions BIGINT NOT NULL,
  net_pay BIGINT NOT NULL,
  employer_cost BIGINT NOT NULL,
  saved_by TEXT REFERENCES accounts(id),
  saved_at TEXT NOT NULL,
  replaced_by TEXT REFERENCES accounts(id),
  replaced_at TEXT NOT NULL
);
CREATE INDEX replaced_payroll_liquidations_employee ON replaced_payroll_liquidations(business_id, employee_id, period);

-- Searches match pieces of names blind to case and accents, with ñ its own letter. LIKE cannot use
-- the nondeterministic es_ci_ai here, so both sides go through es_fold: composed, lower case by
-- Spanish rules, accents taken off while ñ is held aside. SQLite connections get the same steps
-- from the server under the same name.
CREATE FUNCTION es_fold(value TEXT) RETURNS TEXT LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
  SELECT translate(
           regexp_replace(normalize(translate(lower(normalize(value, NFC) COLLATE es_sort), 'ñ', U&'\E000'), NFD),
                          '[\u0300-\u036f]', '', 'g'),
           U&'\E000', 'ñ')
$$;
