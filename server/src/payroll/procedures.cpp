/*
 * Serves the payroll procedures: listing and saving employees, saving a month's settlement, and
 * listing settlements by period or by employee. Register ties each name and its argument types to
 * a handler. A handler opens one transaction, checks the caller's right inside it before touching
 * payroll rows, and builds its reply from what the store returns. The two that save check their
 * input before opening the transaction, so bad input is refused without a write. Saving a
 * settlement also claims an operation id, which lets a client repeat the request without saving
 * twice.
 */
#include <algorithm>

#include "access/rights.h"
#include "audit/audit.h"
#include "core/amounts.h"
#include "core/error.h"
#include "core/text.h"
#include "customers/rut.h"
#include "payroll/payroll.h"
#include "payroll/rules.h"
#include "payroll/store.h"
#include "store/operations.h"
#include "workspace/branches.h"

namespace tendalia::payroll {
namespace {

using nlohmann::json;
using rpc::Args;
using rpc::Reply;
using rpc::Type;

// Names both the registered procedure and the operation claimed in the database, so the two cannot
// drift apart.
constexpr const char* kSaveLiquidation = "save_payroll_liquidation";

// The health rate is held as an integer count of hundredths and converted on the way out, while
// the salary is already whole pesos and goes out as it is.
json EmployeeJson(const EmployeeRow& e) {
  return {{"id", e.id},
          {"branch_id", e.branch_id},
          {"name", e.name},
          {"rut", e.rut},
          {"position", rpc::OrNull(e.position)},
          {"contract_type", e.contract_type},
          {"afp", e.afp},
          {"health_system", e.health_system},
          {"health_rate", CentsJson(e.health_rate_hundredths)},
          {"base_salary", e.base_salary},
          {"start_date", e.start_date},
          {"is_active", e.is_active}};
}

Reply ListEmployeesProcedure(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto found = ctx.services.db.Read([&](store::Tx& tx) {
    // The right is checked in the same transaction as the read and before it, so a caller without
    // payroll.read gets no rows.
    access::Require(tx, ctx.caller, business_id, "payroll.read");
    return ListEmployees(tx, business_id, args.boolean("target_include_inactive"));
  });
  json rows = json::array();
  for (const auto& e : found) rows.push_back(EmployeeJson(e));
  return Reply::Rows(std::move(rows));
}

// Turns the request into a checked employee without using the database. It throws at the first
// field that fails, so the order of the checks decides which message a form with several mistakes
// gets. Rules that need stored data, such as whether the branch is open, are left to
// SaveEmployeeProcedure.
EmployeeInput ReadEmployeeInput(const Args& args) {
  EmployeeInput input;
  // No id means a new employee; with one, the save is a correction of an existing employee.
  input.id = args.optional_text("target_id");
  auto& e = input.row;
  e.name = Trim(args.text("target_name"));
  // Measured after trimming and by visible characters, so a single letter padded with spaces is
  // still refused.
  if (VisibleLength(e.name) < 2)
    throw Refusal("INVALID_INPUT", "el nombre del trabajador debe tener al menos 2 caracteres.");
  // The RUT is kept as typed, and compared by its digits.
  e.rut = Trim(args.text("target_rut"));
  if (!customers::IsValidRut(e.rut)) throw Refusal("INVALID_RUT", "el RUT del trabajador no es válido.");
  input.rut_key = customers::RutKey(e.rut);
  // A position of blanks only is left unset, so it reads back as null instead of as an empty text.
  if (const auto position = Trim(args.text("target_position")); !position.empty()) e.position = position;
  e.branch_id = args.text("target_branch_id");
  // Register marks the branch as optional, so the empty case is turned away here with its own
  // code.
  if (e.branch_id.empty()) throw Refusal("INVALID_BRANCH", "el trabajador debe pertenecer a una sucursal.");
  e.contract_type = args.text("target_contract_type");
  if (!IsContractType(e.contract_type))
    throw Refusal("INVALID_INPUT", "tipo de contrato desconocido: " + e.contract_type);
  e.afp = args.text("target_afp");
  if (!IsAfpCode(e.afp)) throw Refusal("INVALID_INPUT", "AFP desconocida: " + e.afp);
  e.health_system = Trim(args.text("target_health_system"));
  if (e.health_system.empty()) throw Refusal("INVALID_INPUT", "falta el sistema de salud.");
  // The rate becomes an integer here, so later code never compares or stores a floating-point
  // percentage. A value that does not fit the steps is refused, not rounded.
  const auto rate = HealthRateHundredths(args.number("target_health_rate"));
  if (!rate) throw Refusal("INVALID_HEALTH_RATE", "la cotización de salud va desde 7% y en pasos de 0,01.");
  e.health_rate_hundredths = *rate;
  const auto salary = WholePesos(args.number("target_base_salary"));
  if (!salary) throw Refusal("INVALID_AMOUNT", "el sueldo base debe ser un número entero de pesos, desde 0.");
  e.base_salary = *salary;
  // The date is compared as text, which works because the year comes first: "1899-12-31" sorts
  // before "1900", while "1900-01-01" sorts after it and passes.
  e.start_date = args.text("target_start_date");
  // Nobody working today was hired before 1900; such a year is a typing slip.
  if (!IsCalendarDay(e.start_date) || e.start_date < "1900") {
    throw Refusal("INVALID_DATE", "la fecha de ingreso no existe.");
  }
  // Leaving the flag out means active, for an edit as well as for a new employee. A client
  // correcting someone inactive must send false each time, or the save makes them active again.
  e.is_active = !args.has("target_is_active") || args.boolean("target_is_active");
  return input;
}

Reply SaveEmployeeProcedure(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto input = ReadEmployeeInput(args);
  const auto id = ctx.services.db.Write([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "payroll.manage");
    // A new employee, or one moved, goes to an open branch; one staying in a branch since closed
    // can still be corrected.
    const auto current = input.id ? FindEmployee(tx, business_id, *input.id) : std::nullopt;
    // True only when the employee was found in this business and the branch is unchanged. A new
    // employee, or an id that finds nobody, therefore needs an active branch.
    const bool stays = current && current->branch_id == input.row.branch_id;
    workspace::RequireBranch(tx, business_id, input.row.branch_id,
                             stays ? workspace::BranchState::kAny : workspace::BranchState::kActive);
    return SaveEmployee(tx, business_id, input);
  });
  return Reply::Row({{"id", id}});
}

// Recorded before the save, while the settlement it replaces (if any) can still be read.
void AuditSettlement(store::Tx& tx, const Caller& caller, const std::string& business_id,
                     const std::string& employee_id, const std::string& period, const SettlementFigures& figures) {
  const auto earlier = ListLiquidations(tx, business_id, period);
  // ListLiquidations covers the whole business for the period, so this employee's row has to be
  // picked out. Finding none makes this a first save, recorded with an empty "before"; finding one
  // makes it a replacement, recorded with the old gross and net pay.
  const auto it = std::find_if(earlier.begin(), earlier.end(),
                               [&](const LiquidationRow& l) { return l.employee_id == employee_id; });
  // Looked up for the name in the audit subject, with the id standing in if there is none. The
  // period is cut to its month there: "2026-03-01" reads "2026-03".
  const auto employee = FindEmployee(tx, business_id, employee_id);
  const json after = {{"period", period}, {"gross_pay", figures.gross_pay}, {"net_pay", figures.net_pay}};
  audit::Record(
      tx, caller,
      {.business_id = business_id,
       .action = it == earlier.end() ? "payroll.settlement_saved" : "payroll.settlement_replaced",
       .subject = {"payroll", employee_id,
                   "Liquidación de " + (employee ? employee->name : employee_id) + " " + period.substr(0, 7)},
       .before = it == earlier.end() ? json::object() : json{{"gross_pay", it->gross_pay}, {"net_pay", it->net_pay}},
       .after = after});
}

// The figures are checked first, outside the transaction. Inside it the order matters: the right,
// the operation claim, the employee, the audit entry, the save, and last the stored answer. The
// audit entry shares the save's transaction, so one is not committed without the other.
Reply SaveLiquidationProcedure(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto employee_id = args.text("target_employee_id");
  const auto operation_id = args.text("target_operation_id");
  const auto period = args.text("target_period");
  // A period is named by the first day of its month: 2026-03-01 is accepted and 2026-03-15 is
  // refused. The month found here also goes to CheckSettlement.
  const auto month = PeriodMonth(period);
  if (!month) throw Refusal("INVALID_PERIOD", "el período debe ser el primer día de un mes (AAAA-MM-01).");
  const SettlementGroups groups{args.json("target_earnings"), args.json("target_deductions"),
                                args.json("target_employer_contributions"), args.json("target_totals")};
  const auto& parameters = args.json("target_parameters");
  // The pay figures saved, audited and answered below all come from this result, so they cannot
  // disagree with one another.
  const auto figures = CheckSettlement(parameters, *month, groups);
  // The four groups are stored together as one JSON text. The listing procedures parse it back, so
  // these key names are what clients read as "document".
  const json document = {{"earnings", groups.earnings},
                         {"deductions", groups.deductions},
                         {"employer_contributions", groups.employer_contributions},
                         {"totals", groups.totals}};
  return Reply::Row(ctx.services.db.Write([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "payroll.manage");
    // A repeated request with the same operation id returns the first answer here, before the
    // audit and the save, so it adds neither. The right is checked earlier, so someone who has
    // since lost it cannot fetch that answer by repeating the call.
    if (auto first = store::ClaimOperation(tx, business_id, operation_id, kSaveLiquidation)) return first->response;
    if (!FindEmployee(tx, business_id, employee_id)) {
      throw Refusal("EMPLOYEE_NOT_FOUND", "el trabajador no pertenece a este negocio.");
    }
    // Must stay ahead of SaveLiquidation: afterwards the lookup would find the new settlement and
    // record it as the one being replaced.
    AuditSettlement(tx, ctx.caller, business_id, employee_id, period, figures);
    // The last argument allows replacing and is false when the client leaves it out, so
    // overwriting an earlier settlement has to be asked for.
    const auto id = SaveLiquidation(tx,
                                    {.business_id = business_id,
                                     .employee_id = employee_id,
                                     .period = period,
                                     .parameters = parameters.dump(),
                                     .document = document.dump(),
                                     .gross_pay = figures.gross_pay,
                                     .total_deductions = figures.total_deductions,
                                     .net_pay = figures.net_pay,
                                     .employer_cost = figures.employer_cost,
                                     .saved_by = ctx.caller.account_id},
                                    args.has("target_replace") && args.boolean("target_replace"));
    const json answer = {{"id", id}, {"period", period}, {"net_pay", figures.net_pay}};
    // Stores the same answer that is returned, in the save's own transaction, so a later repeat
    // gets this id and net pay.
    store::FinishOperation(tx, business_id, operation_id, answer);
    return answer;
  }));
}

Reply ListLiquidationsProcedure(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto found = ctx.services.db.Read([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "payroll.read");
    return ListLiquidations(tx, business_id, args.text("target_period"));
  });
  // The rows are built after the transaction has ended. The stored document is parsed so that
  // clients receive a nested object, not a string of JSON; text that does not parse would fail the
  // whole list.
  json rows = json::array();
  for (const auto& l : found) {
    rows.push_back({{"id", l.id},
                    {"period", l.period},
                    {"employee_id", l.employee_id},
                    {"employee_name", l.employee_name},
                    {"employee_rut", l.employee_rut},
                    {"gross_pay", l.gross_pay},
                    {"total_deductions", l.total_deductions},
                    {"net_pay", l.net_pay},
                    {"document", json::parse(l.document)}});
  }
  return Reply::Rows(std::move(rows));
}

// The employee's settlements month by month, with the ones a later save replaced.
Reply EmployeeLiquidationsProcedure(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto employee_id = args.text("target_employee_id");
  const auto found = ctx.services.db.Read([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "payroll.read");
    // Separates two cases that would otherwise look alike: an employee outside this business is
    // refused, while one with no settlements yet gets an empty list.
    if (!FindEmployee(tx, business_id, employee_id)) {
      throw Refusal("EMPLOYEE_NOT_FOUND", "el trabajador no pertenece a este negocio.");
    }
    return EmployeeLiquidations(tx, business_id, employee_id);
  });
  // A null replaced_at marks a settlement still in force. The employee's name and RUT are left
  // out, since the caller asked for one employee by id.
  json rows = json::array();
  for (const auto& l : found) {
    rows.push_back({{"id", l.id},
                    {"period", l.period},
                    {"saved_at", l.saved_at},
                    {"replaced_at", rpc::OrNull(l.replaced_at)},
                    {"gross_pay", l.gross_pay},
                    {"total_deductions", l.total_deductions},
                    {"net_pay", l.net_pay},
                    {"document", json::parse(l.document)}});
  }
  return Reply::Rows(std::move(rows));
}

}  // namespace

// A third value of false marks an argument the client may omit. Handlers that need a default for
// one test args.has first, as with target_is_active and target_replace, so making another argument
// optional means checking how its handler reads it.
void Register(rpc::Registry& procedures) {
  procedures.Add({"list_employees",
                  {{"target_business_id", Type::kUuid}, {"target_include_inactive", Type::kBoolean, false}},
                  ListEmployeesProcedure});
  procedures.Add({"save_employee",
                  {{"target_business_id", Type::kUuid},
                   {"target_id", Type::kUuid, false},
                   {"target_branch_id", Type::kUuid, false},
                   {"target_name", Type::kText},
                   {"target_rut", Type::kText},
                   {"target_position", Type::kText, false},
                   {"target_contract_type", Type::kText},
                   {"target_afp", Type::kText},
                   {"target_health_system", Type::kText},
                   {"target_health_rate", Type::kNumber},
                   {"target_base_salary", Type::kNumber},
                   {"target_start_date", Type::kDate},
                   {"target_is_active", Type::kBoolean, false}},
                  SaveEmployeeProcedure});
  procedures.Add({kSaveLiquidation,
                  {{"target_business_id", Type::kUuid},
                   {"target_employee_id", Type::kUuid},
                   {"target_period", Type::kDate},
                   {"target_parameters", Type::kObject},
                   {"target_earnings", Type::kObject},
                   {"target_deductions", Type::kObject},
                   {"target_employer_contributions", Type::kObject},
                   {"target_totals", Type::kObject},
                   {"target_operation_id", Type::kUuid},
                   {"target_replace", Type::kBoolean, false}},
                  SaveLiquidationProcedure});
  // Takes an employee and no period, whereas the next one covers the whole business and may be
  // given a period.
  procedures.Add({"list_employee_liquidations",
                  {{"target_business_id", Type::kUuid}, {"target_employee_id", Type::kUuid}},
                  EmployeeLiquidationsProcedure});
  procedures.Add({"list_payroll_liquidations",
                  {{"target_business_id", Type::kUuid}, {"target_period", Type::kDate, false}},
                  ListLiquidationsProcedure});
}

}  // namespace tendalia::payroll
