import { anyAnswer, callProcedure, type CallResult } from "../shared/backend.ts";
import { newOperationId } from "../shared/operationId.ts";
import { serverRead, type ServerRead } from "../shared/query.ts";
import {
  employeeRows,
  employeeSettlementRows,
  settlementRows,
  type EmployeeSettlement,
} from "./answers.ts";
import type { Employee, SavedSettlement } from "./rules.ts";
import type { PayrollCalculation, PayrollInput } from "./settlement.ts";
import { parameterSnapshot } from "./settlement.ts";

export function employeesOf(businessId: string): ServerRead<Employee[]> {
  return serverRead({
    businessId,
    reads: ["payroll"],
    key: ["payroll", "employees"],
    call: () =>
      callProcedure(
        "list_employees",
        { target_business_id: businessId, target_include_inactive: false },
        employeeRows,
      ),
  });
}

export function settlementsOf(businessId: string): ServerRead<SavedSettlement[]> {
  return serverRead({
    businessId,
    reads: ["payroll"],
    key: ["payroll", "settlements"],
    call: () =>
      callProcedure(
        "list_payroll_liquidations",
        { target_business_id: businessId, target_period: null },
        settlementRows,
      ),
  });
}

/** Creates (no id) or updates; the RUT goes as typed, neither cleaned nor formatted. */
export function saveEmployee(
  businessId: string,
  employee: Employee,
  firstBranchId: string | null,
): Promise<CallResult<unknown>> {
  const branchId = employee.branch_id !== "" ? employee.branch_id : firstBranchId;
  return callProcedure(
    "save_employee",
    {
      target_business_id: businessId,
      target_id: employee.id === "" ? null : employee.id,
      ...(branchId ? { target_branch_id: branchId } : {}),
      target_name: employee.name,
      target_rut: employee.rut,
      target_position: employee.position ?? "",
      target_contract_type: employee.contract_type,
      target_afp: employee.afp,
      target_health_system: employee.health_system,
      target_health_rate: Number(employee.health_rate),
      target_base_salary: Number(employee.base_salary),
      target_start_date: employee.start_date,
      target_is_active: employee.is_active,
    },
    anyAnswer,
  );
}

/**
 * One save of one month's settlement; each press is a new operation. A month that has one already
 * is refused (LIQUIDATION_EXISTS) unless `replace`, which the user answered yes to.
 */
export function savePayrollSettlement(
  businessId: string,
  employeeId: string,
  period: string,
  input: PayrollInput,
  calculation: PayrollCalculation,
  replace: boolean,
): Promise<CallResult<unknown>> {
  return callProcedure(
    "save_payroll_liquidation",
    {
      target_business_id: businessId,
      target_employee_id: employeeId,
      target_period: `${period}-01`,
      target_parameters: parameterSnapshot(input, period),
      target_earnings: calculation.earnings,
      target_deductions: calculation.deductions,
      target_employer_contributions: calculation.employer,
      target_totals: calculation.totals,
      target_operation_id: newOperationId(),
      target_replace: replace,
    },
    anyAnswer,
  );
}

/** The employee's settlements, those in force and those replaced, for the history dialog. */
export function employeeSettlementsOf(
  businessId: string,
  employeeId: string,
): ServerRead<EmployeeSettlement[]> {
  return serverRead({
    businessId,
    reads: ["payroll"],
    key: ["payroll", "employee-settlements", employeeId],
    call: () =>
      callProcedure(
        "list_employee_liquidations",
        { target_business_id: businessId, target_employee_id: employeeId },
        employeeSettlementRows,
      ),
  });
}
