-- Employees and their monthly pay settlements. Salaries and settlements are read only through the
-- payroll procedures, which check the payroll rights; no table of this file is exposed directly.
--
-- rut is kept as it was typed (the register prints it in written form); rut_key is the RUT reduced
-- to its digits and K, unique per business, so "12.345.678-5" and "123456785" are one person.
-- Money is whole pesos. health_rate_hundredths is the health percentage times 100 (7.25 % -> 725),
-- exact at the 0.01 steps the rate is given in.
CREATE TABLE employees (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  branch_id TEXT NOT NULL REFERENCES branches(id),
  name TEXT NOT NULL,
  rut TEXT NOT NULL,
  rut_key TEXT NOT NULL,
  position TEXT,
  contract_type TEXT NOT NULL,
  afp TEXT NOT NULL,
  health_system TEXT NOT NULL,
  health_rate_hundredths INTEGER NOT NULL CHECK (health_rate_hundredths >= 700),
  base_salary INTEGER NOT NULL CHECK (base_salary >= 0),
  start_date TEXT NOT NULL,
  is_active BOOLEAN NOT NULL DEFAULT TRUE,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX employees_business_rut ON employees(business_id, rut_key);
CREATE INDEX employees_business_name ON employees(business_id, name COLLATE es_sort);

-- One settlement per employee and month (period is the month's first day, YYYY-MM-DD); saving the
-- month again replaces it. parameters and document are the JSON texts as the settlement was made:
-- the legal parameter snapshot, and the four groups of amounts (earnings, deductions,
-- employer_contributions, totals). The key totals are copied to columns so sums need no JSON.
CREATE TABLE payroll_liquidations (
  id TEXT PRIMARY KEY,
  business_id TEXT NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  employee_id TEXT NOT NULL REFERENCES employees(id),
  period TEXT NOT NULL,
  parameters TEXT NOT NULL,
  document TEXT NOT NULL,
  gross_pay INTEGER NOT NULL,
  total_deductions INTEGER NOT NULL,
  net_pay INTEGER NOT NULL,
  employer_cost INTEGER NOT NULL,
  saved_by TEXT REFERENCES accounts(id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (employee_id, period)
);
CREATE INDEX payroll_liquidations_business_period ON payroll_liquidations(business_id, period);
