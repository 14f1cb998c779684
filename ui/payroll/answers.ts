// What the payroll calls answer, checked before any screen uses it.
import * as v from "valibot";
import { maybeText, numeric, rowsOf } from "../shared/answers.ts";

export const employeeRows = rowsOf(
  v.object({
    id: v.string(),
    branch_id: v.nullish(v.string(), ""),
    name: v.string(),
    rut: v.nullish(v.string(), ""),
    position: maybeText,
    contract_type: v.string(),
    afp: v.string(),
    health_system: v.nullish(v.string(), ""),
    health_rate: v.union([v.number(), v.string()]),
    base_salary: v.union([v.number(), v.string()]),
    start_date: v.nullish(v.string(), ""),
    is_active: v.boolean(),
  }),
);

const amounts = v.record(v.string(), numeric);

export const settlementRows = rowsOf(
  v.object({
    id: v.string(),
    period: v.string(),
    employee_id: v.string(),
    employee_name: v.string(),
    employee_rut: v.nullish(v.string(), ""),
    gross_pay: numeric,
    total_deductions: numeric,
    net_pay: numeric,
    document: v.object({
      earnings: amounts,
      deductions: amounts,
      totals: amounts,
    }),
  }),
);

/** One employee's settlements month by month, with the ones a later save replaced. */
export const employeeSettlementRows = rowsOf(
  v.object({
    id: v.string(),
    period: v.string(),
    saved_at: v.string(),
    replaced_at: v.nullish(v.string(), null),
    gross_pay: numeric,
    total_deductions: numeric,
    net_pay: numeric,
    document: v.object({
      earnings: amounts,
      deductions: amounts,
      totals: amounts,
    }),
  }),
);

export type EmployeeSettlement = v.InferOutput<typeof employeeSettlementRows>[number];
