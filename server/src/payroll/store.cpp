/*
 * Reads and writes employees and their monthly settlements inside the transaction it is handed,
 * without committing it. Results are mapped to row structs by column name, so the select lists in
 * sql.h and the readers here have to agree. Both saves look for a conflict first, then also turn a
 * unique violation from the write into a refusal, since another save can get in between.
 * Settlement figures are stored as given; their arithmetic is not checked here.
 */
#include "payroll/store.h"

#include "core/clock.h"
#include "core/error.h"
#include "core/ids.h"
#include "payroll/sql.h"

namespace tendalia::payroll {
namespace {

template <typename Row>
EmployeeRow ReadEmployee(const Row& r) {
  return {.id = r.text("id"),
          .branch_id = r.text("branch_id"),
          .name = r.text("name"),
          .rut = r.text("rut"),
          .position = r.optional_text("position"),
          .contract_type = r.text("contract_type"),
          .afp = r.text("afp"),
          .health_system = r.text("health_system"),
          .health_rate_hundredths = r.integer("health_rate_hundredths"),
          .base_salary = r.integer("base_salary"),
          .start_date = r.text("start_date"),
          .is_active = r.boolean("is_active")};
}

[[noreturn]] void RutTaken() { throw Refusal("EMPLOYEE_RUT_EXISTS", "otro trabajador del negocio tiene ese RUT."); }

}  // namespace

std::vector<EmployeeRow> ListEmployees(store::Tx& tx, const std::string& business_id, bool include_inactive) {
  std::vector<EmployeeRow> rows;
  for (const auto& r : tx.query(sql::kListEmployees, {business_id, include_inactive}).rows) {
    rows.push_back(ReadEmployee(r));
  }
  return rows;
}

std::optional<EmployeeRow> FindEmployee(store::Tx& tx, const std::string& business_id, const std::string& id) {
  // The business is part of the condition, so an employee of another business is not found. The id
  // goes first here, unlike the business in the list query.
  const auto found = tx.query(sql::kEmployeeOfBusiness, {id, business_id});
  if (found.rows.empty()) return std::nullopt;
  return ReadEmployee(found.rows[0]);
}

std::string SaveEmployee(store::Tx& tx, const std::string& business_id, const EmployeeInput& input) {
  const std::string id = input.id.value_or(NewUuid());
  // An UPDATE that matches no row raises no error, so without this check a wrong id would look
  // saved.
  if (input.id && !FindEmployee(tx, business_id, *input.id)) {
    throw Refusal("EMPLOYEE_NOT_FOUND", "el trabajador no existe.");
  }
  // The employee's own id is left out of the search, so saving again with the same RUT is allowed;
  // for a new employee the id just made matches nobody.
  if (!tx.query(sql::kRutHolder, {business_id, input.rut_key, id}).rows.empty()) RutTaken();
  const auto& e = input.row;
  // One list serves both statements, so each position has to mean the same in the two. The time is
  // $15: the insert puts it in created_at and updated_at, the update in updated_at alone.
  const std::vector<store::Param> params{id,
                                         business_id,
                                         e.branch_id,
                                         e.name,
                                         e.rut,
                                         input.rut_key,
                                         store::OrNull(e.position),
                                         e.contract_type,
                                         e.afp,
                                         e.health_system,
                                         e.health_rate_hundredths,
                                         e.base_salary,
                                         e.start_date,
                                         e.is_active,
                                         NowIso()};
  try {
    tx.query(input.id ? sql::kUpdateEmployee : sql::kInsertEmployee, params);
  } catch (const store::UniqueViolation&) {
    // Another save of the same RUT got in between the check and this write.
    RutTaken();
  }
  return id;
}

std::string SaveLiquidation(store::Tx& tx, const LiquidationInput& l, bool replace) {
  // With no settlement for that month there is no row to hold, so two first saves can both go on
  // to the insert, where the unique violation decides.
  const auto earlier = tx.query(sql::kHoldLiquidation, {l.employee_id, l.period});
  if (!earlier.rows.empty()) {
    if (!replace) {
      throw Refusal("LIQUIDATION_EXISTS", "ya existe una liquidación de ese trabajador para ese mes.");
    }
    const auto id = earlier.rows[0].text("id");
    // One time for both statements, so the old version's replaced_at equals the new one's
    // updated_at.
    const auto now = NowIso();
    store::Param by = nullptr;
    if (!l.saved_by.empty()) by = l.saved_by;
    // Has to run before the replacement, because it copies the row as it stands; afterwards it
    // would keep the new figures. The copy gets its own id and points to this one through
    // liquidation_id.
    tx.query(sql::kKeepReplaced, {id, NewUuid(), by, now});
    tx.query(sql::kReplaceLiquidation, {id, l.parameters, l.document, l.gross_pay, l.total_deductions, l.net_pay,
                                        l.employer_cost, l.saved_by, now});
    return id;
  }
  // Also reached with replace set when the month has no settlement yet: it is then a first save.
  const auto id = NewUuid();
  try {
    tx.query(sql::kInsertLiquidation,
             {id, l.business_id, l.employee_id, l.period, l.parameters, l.document, l.gross_pay, l.total_deductions,
              l.net_pay, l.employer_cost, l.saved_by, NowIso()});
  } catch (const store::UniqueViolation&) {
    // The same month of the same employee was saved from elsewhere at this very moment.
    throw Refusal("LIQUIDATION_EXISTS", "la liquidación de ese mes se acaba de guardar desde otro lugar.");
  }
  return id;
}

std::vector<LiquidationRow> ListLiquidations(store::Tx& tx, const std::string& business_id, const std::string& period) {
  std::vector<LiquidationRow> rows;
  // The period is matched whole: "2026-08-01" finds that month, while "2026-08" finds nothing.
  for (const auto& r : tx.query(sql::kListLiquidations, {business_id, period}).rows) {
    rows.push_back({.id = r.text("id"),
                    .period = r.text("period"),
                    .employee_id = r.text("employee_id"),
                    .employee_name = r.text("employee_name"),
                    .employee_rut = r.text("employee_rut"),
                    .gross_pay = r.integer("gross_pay"),
                    .total_deductions = r.integer("total_deductions"),
                    .net_pay = r.integer("net_pay"),
                    .document = r.text("document")});
  }
  return rows;
}

std::vector<EmployeeLiquidationRow> EmployeeLiquidations(store::Tx& tx, const std::string& business_id,
                                                         const std::string& employee_id) {
  std::vector<EmployeeLiquidationRow> rows;
  // Settlements in force and replaced ones come back in one list, told apart by replaced_at. The
  // id of a replaced one is that of its history row, not of the settlement it belonged to.
  for (const auto& r : tx.query(sql::kEmployeeLiquidations, {business_id, employee_id}).rows) {
    rows.push_back({.id = r.text("id"),
                    .period = r.text("period"),
                    .saved_at = r.text("saved_at"),
                    .replaced_at = r.optional_text("replaced_at"),
                    .gross_pay = r.integer("gross_pay"),
                    .total_deductions = r.integer("total_deductions"),
                    .net_pay = r.integer("net_pay"),
                    .document = r.text("document")});
  }
  return rows;
}

}  // namespace tendalia::payroll
