#pragma once

namespace tendalia::payroll::sql {

inline constexpr const char* kListEmployees =
    "SELECT id, branch_id, name, rut, position, contract_type, afp, health_system, health_rate_hundredths, "
    "base_salary, start_date, is_active FROM employees "
    "WHERE business_id = $1 AND ($2 = TRUE OR is_active = TRUE) ORDER BY name COLLATE es_sort, id";

inline constexpr const char* kEmployeeOfBusiness =
    "SELECT id, branch_id, name, rut, position, contract_type, afp, health_system, health_rate_hundredths, "
    "base_salary, start_date, is_active FROM employees WHERE id = $1 AND business_id = $2";

inline constexpr const char* kRutHolder =
    "SELECT id FROM employees WHERE business_id = $1 AND rut_key = $2 AND id <> $3";

inline constexpr const char* kInsertEmployee =
    "INSERT INTO employees (id, business_id, branch_id, name, rut, rut_key, position, contract_type, afp, "
    "health_system, health_rate_hundredths, base_salary, start_date, is_active, created_at, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $15)";

inline constexpr const char* kUpdateEmployee =
    "UPDATE employees SET branch_id = $3, name = $4, rut = $5, rut_key = $6, position = $7, contract_type = $8, "
    "afp = $9, health_system = $10, health_rate_hundredths = $11, base_salary = $12, start_date = $13, "
    "is_active = $14, updated_at = $15 WHERE id = $1 AND business_id = $2";

inline constexpr const char* kInsertLiquidation =
    "INSERT INTO payroll_liquidations (id, business_id, employee_id, period, parameters, document, gross_pay, "
    "total_deductions, net_pay, employer_cost, saved_by, created_at, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $12)";

// Holds the month's settlement until commit (a write that changes nothing), so two replacements
// take turns and each keeps, in the history, the version the other saved.
inline constexpr const char* kHoldLiquidation =
    "UPDATE payroll_liquidations SET updated_at = updated_at WHERE employee_id = $1 AND period = $2 RETURNING id";
inline constexpr const char* kKeepReplaced =
    "INSERT INTO replaced_payroll_liquidations (id, liquidation_id, business_id, employee_id, period, parameters, "
    "document, gross_pay, total_deductions, net_pay, employer_cost, saved_by, saved_at, replaced_by, replaced_at) "
    "SELECT $2, id, business_id, employee_id, period, parameters, document, gross_pay, total_deductions, net_pay, "
    "employer_cost, saved_by, updated_at, $3, $4 FROM payroll_liquidations WHERE id = $1";

inline constexpr const char* kReplaceLiquidation =
    "UPDATE payroll_liquidations SET parameters = $2, document = $3, gross_pay = $4, total_deductions = $5, "
    "net_pay = $6, employer_cost = $7, saved_by = $8, updated_at = $9 WHERE id = $1";

// Newest month first; within a month, by the employee's name in Spanish order. $2 is a period
// (YYYY-MM-01) or empty for every month.
inline constexpr const char* kListLiquidations =
    "SELECT l.id, l.period, l.employee_id, e.name AS employee_name, e.rut AS employee_rut, l.gross_pay, "
    "l.total_deductions, l.net_pay, l.document FROM payroll_liquidations l "
    "JOIN employees e ON e.id = l.employee_id "
    "WHERE l.business_id = $1 AND ($2 = '' OR l.period = $2) "
    "ORDER BY l.period DESC, e.name COLLATE es_sort, l.id";

// One employee's settlements, the ones in force and those they replaced, newest month and newest
// save first. replaced_at is empty for the settlement in force.
inline constexpr const char* kEmployeeLiquidations =
    "SELECT id, period, gross_pay, total_deductions, net_pay, document, updated_at AS saved_at, "
    "CAST(NULL AS TEXT) AS replaced_at FROM payroll_liquidations WHERE business_id = $1 AND employee_id = $2 "
    "UNION ALL "
    "SELECT id, period, gross_pay, total_deductions, net_pay, document, saved_at, replaced_at "
    "FROM replaced_payroll_liquidations WHERE business_id = $1 AND employee_id = $2 "
    "ORDER BY period DESC, saved_at DESC, id";

}  // namespace tendalia::payroll::sql
