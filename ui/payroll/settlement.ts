// The monthly pay settlement under the parameter set "Chile 2026-08". One pure function feeds the
// live preview, the save and the printed document, so the three can never disagree. Every step is
// plain double arithmetic in the order written, rounding only where the legal form rounds.

export const PARAMETER_VERSION = "Chile 2026-08";
export const MINIMUM_WAGE = 553553;
export const UF = 40844.79;
export const PENSION_CAP_UF = 90;
export const UNEMPLOYMENT_CAP_UF = 135.2;
export const EMPLOYER_PENSION_RATE = 3.5;
export const ACCIDENT_RATE = 0.9;
const PENSION_BASE_RATE = 10;
const HEALTH_MINIMUM_RATE = 7;
const GRATIFICATION_SHARE = 0.25;

export const AFP_COMMISSIONS: ReadonlyArray<readonly [string, number]> = [
  ["CAPITAL", 1.44],
  ["CUPRUM", 1.44],
  ["HABITAT", 1.27],
  ["MODELO", 0.58],
  ["PLANVITAL", 1.16],
  ["PROVIDA", 1.45],
  ["UNO", 0.46],
];
export const AFP_CODES: readonly string[] = AFP_COMMISSIONS.map(([code]) => code);

// Monthly income tax in pesos: upper bound, factor, amount subtracted.
const TAX_TABLE: ReadonlyArray<readonly [number, number, number]> = [
  [967261.5, 0, 0],
  [2149470, 0.04, 38690.46],
  [3582450, 0.08, 124669.26],
  [5015430, 0.135, 321704.01],
  [6448410, 0.23, 798169.86],
  [8597880, 0.304, 1275352.2],
  [22211190, 0.35, 1670854.68],
  [Infinity, 0.4, 2781414.18],
];

export type GratificationMode = "automatic" | "manual" | "none";

export interface PayrollInput {
  baseSalary: number;
  daysWorked: number;
  overtime: number;
  bonuses: number;
  commissions: number;
  otherTaxable: number;
  gratificationMode: GratificationMode;
  manualGratification: number;
  nonTaxable: number;
  advances: number;
  otherDeductions: number;
  afp: string;
  healthRate: number;
  contractType: string;
}

export interface Earnings {
  salary: number;
  overtime: number;
  bonuses: number;
  commissions: number;
  other_taxable: number;
  gratification: number;
  non_taxable: number;
}
export interface Deductions {
  afp: number;
  health: number;
  unemployment: number;
  tax: number;
  advances: number;
  other: number;
}
export interface EmployerContributions {
  pension: number;
  unemployment: number;
  accident: number;
  total: number;
}
export interface Totals {
  taxable: number;
  gross_pay: number;
  tax_base: number;
  total_deductions: number;
  net_pay: number;
  employer_cost: number;
}
export interface PayrollCalculation {
  earnings: Earnings;
  deductions: Deductions;
  employer: EmployerContributions;
  totals: Totals;
  warnings: string[];
}

export interface ParameterSnapshot {
  version: string;
  period: string;
  minimum_wage: number;
  uf: number;
  pension_cap_uf: number;
  unemployment_cap_uf: number;
  afp_commission?: number;
  health_rate: number;
  employer_pension_rate: number;
  accident_rate: number;
  days_worked: number;
}

export const MINIMUM_WAGE_WARNING = "Sueldo base inferior al ingreso mínimo mensual vigente.";
export const PROPORTIONAL_WARNING = "Sueldo base proporcional a los días trabajados.";

export function defaultInput(): PayrollInput {
  return {
    baseSalary: 0,
    daysWorked: 30,
    overtime: 0,
    bonuses: 0,
    commissions: 0,
    otherTaxable: 0,
    gratificationMode: "automatic",
    manualGratification: 0,
    nonTaxable: 0,
    advances: 0,
    otherDeductions: 0,
    afp: "UNO",
    healthRate: 7,
    contractType: "indefinite",
  };
}

// Nearest whole peso, halves upwards; a negative result is no amount at all.
export function roundPesos(x: number): number {
  const r = Math.round(x);
  return r > 0 ? r : 0;
}

export function afpCommission(code: string): number | undefined {
  return AFP_COMMISSIONS.find(([known]) => known === code)?.[1];
}

// The first row whose bound the base does not pass; the last row has none.
function incomeTax(base: number): number {
  for (const [bound, factor, subtracted] of TAX_TABLE) {
    if (base <= bound) return base * factor - subtracted;
  }
  return 0;
}

export function calculateSettlement(input: PayrollInput): PayrollCalculation {
  const R = roundPesos;
  const days = Math.min(30, Math.max(0, input.daysWorked));
  const salary = R((input.baseSalary * days) / 30);
  const F = salary + input.overtime + input.bonuses + input.commissions + input.otherTaxable;
  const cap = (MINIMUM_WAGE * 4.75) / 12;
  const gratification =
    input.gratificationMode === "automatic"
      ? R(Math.min(F * GRATIFICATION_SHARE, cap))
      : input.gratificationMode === "manual"
        ? R(input.manualGratification)
        : 0;
  const taxable = R(F + gratification);
  const P = Math.min(taxable, UF * PENSION_CAP_UF);
  const J = Math.min(taxable, UF * UNEMPLOYMENT_CAP_UF);
  const indefinite = input.contractType === "indefinite";
  const afp = R((P * (PENSION_BASE_RATE + (afpCommission(input.afp) ?? 0))) / 100);
  const health = R((P * Math.max(HEALTH_MINIMUM_RATE, input.healthRate)) / 100);
  const unemployment = indefinite ? R(J * 0.006) : 0;
  const B = Math.max(0, taxable - afp - health - unemployment);
  const tax = R(incomeTax(B));
  const totalDeductions =
    afp + health + unemployment + tax + input.advances + input.otherDeductions;
  const grossPay = taxable + input.nonTaxable;
  const netPay = R(grossPay - totalDeductions);
  const employerPension = R((P * EMPLOYER_PENSION_RATE) / 100);
  const employerUnemployment = indefinite ? R(J * 0.024) : R(J * 0.03);
  const accident = R((P * ACCIDENT_RATE) / 100);
  const employerTotal = employerPension + employerUnemployment + accident;

  const warnings: string[] = [];
  if (input.baseSalary < MINIMUM_WAGE) warnings.push(MINIMUM_WAGE_WARNING);
  if (input.daysWorked < 30) warnings.push(PROPORTIONAL_WARNING);

  return {
    earnings: {
      salary,
      overtime: R(input.overtime),
      bonuses: R(input.bonuses),
      commissions: R(input.commissions),
      other_taxable: R(input.otherTaxable),
      gratification,
      non_taxable: R(input.nonTaxable),
    },
    deductions: {
      afp,
      health,
      unemployment,
      tax,
      advances: R(input.advances),
      other: R(input.otherDeductions),
    },
    employer: {
      pension: employerPension,
      unemployment: employerUnemployment,
      accident,
      total: employerTotal,
    },
    totals: {
      taxable,
      gross_pay: grossPay,
      tax_base: R(B),
      total_deductions: totalDeductions,
      net_pay: netPay,
      employer_cost: grossPay + employerTotal,
    },
    warnings,
  };
}

// What is saved beside each settlement, so it can be read later under the rules it was made with.
export function parameterSnapshot(input: PayrollInput, period: string): ParameterSnapshot {
  const commission = afpCommission(input.afp);
  return {
    version: PARAMETER_VERSION,
    period,
    minimum_wage: MINIMUM_WAGE,
    uf: UF,
    pension_cap_uf: PENSION_CAP_UF,
    unemployment_cap_uf: UNEMPLOYMENT_CAP_UF,
    ...(commission === undefined ? {} : { afp_commission: commission }),
    health_rate: input.healthRate,
    employer_pension_rate: EMPLOYER_PENSION_RATE,
    accident_rate: ACCIDENT_RATE,
    days_worked: input.daysWorked,
  };
}
