// What the payroll screen shows and sends, apart from the settlement arithmetic itself.
import { formatRut, isValidRut } from "../customers/index.ts";
import { localDate } from "../shared/dates.ts";
import { refusalText } from "../shared/errors.ts";
import type { CallError } from "../shared/backend.ts";
import {
  defaultInput,
  MINIMUM_WAGE,
  type Deductions,
  type Earnings,
  type PayrollInput,
  type Totals,
} from "./settlement.ts";

/** An employee as listed and as the form edits it; numbers may have travelled as numeric text. */
export interface Employee {
  id: string;
  branch_id: string;
  name: string;
  rut: string;
  position: string | null;
  contract_type: string;
  afp: string;
  health_system: string;
  health_rate: number | string;
  base_salary: number | string;
  start_date: string;
  is_active: boolean;
}

export const CONTRACT_TYPES: ReadonlyArray<readonly [string, string]> = [
  ["indefinite", "Indefinido"],
  ["fixed", "Plazo fijo"],
  ["work", "Obra o faena"],
];

export function contractLabel(code: string): string {
  if (code === "indefinite") return "Indefinido";
  if (code === "fixed") return "Plazo fijo";
  return "Obra o faena";
}

const pesoFormat = new Intl.NumberFormat("es-CL", { maximumFractionDigits: 0 });

/** A plain numeric conversion where an empty field counts as 0. */
export function plainNumber(value: number | string | null | undefined): number {
  if (typeof value === "number") return value;
  if (value === null || value === undefined || value.trim() === "") return 0;
  return Number(value);
}

/** "$" and the amount rounded to the whole peso, thousands grouped with ".": $553.553. */
export function formatPesos(value: number | string | null | undefined): string {
  const amount = Math.round(plainNumber(value));
  return `$${pesoFormat.format(Number.isFinite(amount) ? amount : 0)}`;
}

export function blankEmployee(firstBranchId: string | null): Employee {
  return {
    id: "",
    branch_id: firstBranchId ?? "",
    name: "",
    rut: "",
    position: "",
    contract_type: "indefinite",
    afp: "UNO",
    health_system: "FONASA",
    health_rate: 7,
    base_salary: MINIMUM_WAGE,
    start_date: localDate(),
    is_active: true,
  };
}

/** The form opened on a listed employee: the blank record overlaid by the row's values. */
export function employeeForm(row: Employee, firstBranchId: string | null): Employee {
  return { ...blankEmployee(firstBranchId), ...row, position: row.position ?? "" };
}

export const shownPosition = (employee: Employee) =>
  employee.position === null || employee.position.trim() === "" ? "—" : employee.position;

export const shownRut = (rut: string) => formatRut(rut);

/** Nothing when the form may be sent; otherwise the sentence to show (the field rules ran before). */
export function employeeFormProblem(employee: Employee): string | null {
  return isValidRut(employee.rut) ? null : "El RUT del trabajador no es válido.";
}

export function employeeSaveFailureText(error: CallError): string {
  return refusalText(
    error,
    [["EMPLOYEE_RUT_EXISTS", "Ya existe un trabajador con ese RUT."]],
    "No fue posible guardar el trabajador.",
  );
}

/** The settlement inputs when an employee is chosen: the defaults, with the employee's own terms. */
export function inputForEmployee(employee: Employee): PayrollInput {
  return {
    ...defaultInput(),
    baseSalary: plainNumber(employee.base_salary),
    healthRate: plainNumber(employee.health_rate),
    afp: employee.afp,
    contractType: employee.contract_type,
  };
}

/** A typed amount field: empty counts as 0, text that is not a number too. */
export function fieldNumber(text: string): number {
  const value = plainNumber(text);
  return Number.isFinite(value) ? value : 0;
}

/** The current month of the local date, YYYY-MM. */
export function currentMonth(today: string = localDate()): string {
  return today.slice(0, 7);
}

const MONTHS = [
  "enero",
  "febrero",
  "marzo",
  "abril",
  "mayo",
  "junio",
  "julio",
  "agosto",
  "septiembre",
  "octubre",
  "noviembre",
  "diciembre",
];

/** "2026-08-01" or "2026-08" as "agosto de 2026". */
export function monthLabel(period: string): string {
  const month = MONTHS[Number(period.slice(5, 7)) - 1];
  return month === undefined ? period : `${month} de ${period.slice(0, 4)}`;
}

const EARNING_LABELS: ReadonlyArray<readonly [string, string]> = [
  ["salary", "Sueldo base"],
  ["overtime", "Horas extra"],
  ["bonuses", "Bonos"],
  ["commissions", "Comisiones"],
  ["other_taxable", "Otros imponibles"],
  ["gratification", "Gratificación"],
  ["non_taxable", "No imponibles"],
];

const DEDUCTION_LABELS: ReadonlyArray<readonly [string, string]> = [
  ["afp", "AFP"],
  ["health", "Salud"],
  ["unemployment", "Cesantía"],
  ["tax", "Impuesto único"],
  ["advances", "Anticipos"],
  ["other", "Otros"],
];

export interface DocumentLine {
  key: string;
  label: string;
  amount: number;
}

// The server answers objects with their keys sorted, so the known lines keep the settlement's own
// order and any other key follows, labelled by itself.
function linesOf(
  group: Readonly<Record<string, number>>,
  labels: ReadonlyArray<readonly [string, string]>,
): DocumentLine[] {
  const known = labels
    .filter(([key]) => key in group)
    .map(([key, label]) => ({ key, label, amount: group[key] ?? 0 }));
  const others = Object.keys(group)
    .filter((key) => !labels.some(([known]) => known === key))
    .map((key) => ({ key, label: key, amount: group[key] ?? 0 }));
  return [...known, ...others];
}

export const earningLines = (earnings: Earnings | Readonly<Record<string, number>>) =>
  linesOf(earnings as Readonly<Record<string, number>>, EARNING_LABELS);
export const deductionLines = (deductions: Deductions | Readonly<Record<string, number>>) =>
  linesOf(deductions as Readonly<Record<string, number>>, DEDUCTION_LABELS);

/** What the printed settlement shows. */
export interface SettlementDocumentContent {
  employee: Employee;
  earnings: Readonly<Record<string, number>>;
  deductions: Readonly<Record<string, number>>;
  totals: Partial<Totals>;
  /** YYYY-MM */
  period: string;
}

export interface SavedSettlement {
  id: string;
  period: string;
  employee_id: string;
  employee_name: string;
  employee_rut: string;
  gross_pay: number;
  total_deductions: number;
  net_pay: number;
  document: {
    earnings: Record<string, number>;
    deductions: Record<string, number>;
    totals: Record<string, number>;
  };
}

/**
 * A saved settlement reopened: its employee as loaded, else a blank record with the saved name and
 * RUT; the month of the row itself, whatever the period field shows.
 */
export function documentOfSaved(
  row: SavedSettlement,
  employees: readonly Employee[],
): SettlementDocumentContent {
  const employee = employees.find((e) => e.id === row.employee_id) ?? {
    ...blankEmployee(null),
    position: "",
    id: row.employee_id,
    name: row.employee_name,
    rut: row.employee_rut,
  };
  return {
    employee,
    earnings: row.document.earnings,
    deductions: row.document.deductions,
    totals: row.document.totals,
    period: row.period.slice(0, 7),
  };
}

export const payrollSaveFailureText = "No fue posible guardar la liquidación.";

/**
 * The open settlement after its employee was saved again: the employee's own terms (salary, AFP,
 * health rate, contract) as saved, the amounts typed for the month as they were.
 */
export function followEmployee(input: PayrollInput, employee: Employee): PayrollInput {
  return {
    ...input,
    baseSalary: plainNumber(employee.base_salary),
    healthRate: plainNumber(employee.health_rate),
    afp: employee.afp,
    contractType: employee.contract_type,
  };
}

/** Whether the month (YYYY-MM) of the employee has a saved settlement already. */
export function hasSettlementFor(
  settlements: readonly { employee_id: string; period: string }[],
  employeeId: string,
  period: string,
): boolean {
  return settlements.some(
    (row) => row.employee_id === employeeId && row.period.slice(0, 7) === period,
  );
}

/** The question asked before a second settlement of one employee and month replaces the first. */
export function replaceQuestion(employeeName: string, period: string): string {
  return `Ya existe una liquidación de ${employeeName} para ${monthLabel(period)}. ¿Reemplazarla?`;
}
