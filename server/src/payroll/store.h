#pragma once
// Employees and saved settlements in the database, as typed rows mapped by column name here only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/database.h"

namespace tendalia::payroll {

struct EmployeeRow {
  std::string id, branch_id, name, rut;
  std::optional<std::string> position;
  std::string contract_type, afp, health_system;
  int64_t health_rate_hundredths = 700, base_salary = 0;
  std::string start_date;
  bool is_active = true;
};

// By name, in Spanish order.
std::vector<EmployeeRow> ListEmployees(store::Tx& tx, const std::string& business_id, bool include_inactive);
std::optional<EmployeeRow> FindEmployee(store::Tx& tx, const std::string& business_id, const std::string& id);

// An employee as checked by the procedure; `rut_key` is the RUT's digits and K.
struct EmployeeInput {
  std::optional<std::string> id;  // nothing for a new employee
  EmployeeRow row;
  std::string rut_key;
};
// Creates or updates; answers the id. Refuses EMPLOYEE_RUT_EXISTS when another employee of the
// business has the same RUT, and EMPLOYEE_NOT_FOUND for an id not of the business.
std::string SaveEmployee(store::Tx& tx, const std::string& business_id, const EmployeeInput& input);

struct LiquidationInput {
  std::string business_id, employee_id, period;  // period: YYYY-MM-01
  std::string parameters, document;              // JSON texts
  int64_t gross_pay = 0, total_deductions = 0, net_pay = 0, employer_cost = 0;
  std::string saved_by;
};
// Keeps the employee's settlement of the month and answers its id. When the month has one already,
// refuses LIQUIDATION_EXISTS unless `replace`; a replaced settlement is kept in the history.
std::string SaveLiquidation(store::Tx& tx, const LiquidationInput& input, bool replace);

struct LiquidationRow {
  std::string id, period, employee_id, employee_name, employee_rut;
  int64_t gross_pay = 0, total_deductions = 0, net_pay = 0;
  std::string document;  // JSON text
};
// `period` empty for every month.
std::vector<LiquidationRow> ListLiquidations(store::Tx& tx, const std::string& business_id, const std::string& period);

struct EmployeeLiquidationRow {
  std::string id, period, saved_at;
  std::optional<std::string> replaced_at;  // nothing for the settlement in force
  int64_t gross_pay = 0, total_deductions = 0, net_pay = 0;
  std::string document;  // JSON text
};
std::vector<EmployeeLiquidationRow> EmployeeLiquidations(store::Tx& tx, const std::string& business_id,
                                                         const std::string& employee_id);

}  // namespace tendalia::payroll
