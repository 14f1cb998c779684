import { describe, expect, it } from "vitest";
import {
  blankEmployee,
  contractLabel,
  deductionLines,
  documentOfSaved,
  earningLines,
  employeeForm,
  employeeFormProblem,
  employeeSaveFailureText,
  followEmployee,
  formatPesos,
  hasSettlementFor,
  inputForEmployee,
  monthLabel,
  replaceQuestion,
  shownPosition,
  shownRut,
  type Employee,
  type SavedSettlement,
} from "./rules.ts";

const ana: Employee = {
  id: "e1",
  branch_id: "b1",
  name: "Ana Pérez",
  rut: "12345678-5",
  position: null,
  contract_type: "fixed",
  afp: "PROVIDA",
  health_system: "Isapre Vida",
  health_rate: "5",
  base_salary: "1500000",
  start_date: "2026-01-05",
  is_active: true,
};

describe("payroll display", () => {
  it("shows whole pesos grouped with dots, absent amounts as $0", () => {
    expect([553553, 1387522.5, 0.4, null, "", "4012364", undefined].map(formatPesos)).toEqual([
      "$553.553",
      "$1.387.523",
      "$0",
      "$0",
      "$0",
      "$4.012.364",
      "$0",
    ]);
  });

  it("names months in Spanish and contracts by their code", () => {
    expect(monthLabel("2026-08-01")).toBe("agosto de 2026");
    expect(monthLabel("2027-01")).toBe("enero de 2027");
    expect(["indefinite", "fixed", "work", "honorarios"].map(contractLabel)).toEqual([
      "Indefinido",
      "Plazo fijo",
      "Obra o faena",
      "Obra o faena",
    ]);
  });

  it("shows the RUT in written form and a missing position as a dash", () => {
    expect(shownRut("12345678-5")).toBe("12.345.678-5");
    expect(shownPosition(ana)).toBe("—");
    expect(shownPosition({ ...ana, position: "Cajera" })).toBe("Cajera");
  });

  // The server answers the groups with sorted keys; the document keeps the settlement's order.
  it("lists every earning and deduction in the settlement's order, unknown keys last", () => {
    const sorted = {
      bonuses: 1,
      commissions: 2,
      gratification: 3,
      non_taxable: 4,
      other_taxable: 5,
      overtime: 6,
      salary: 7,
      tips: 8,
    };
    expect(earningLines(sorted).map((l) => `${l.label}=${l.amount}`)).toEqual([
      "Sueldo base=7",
      "Horas extra=6",
      "Bonos=1",
      "Comisiones=2",
      "Otros imponibles=5",
      "Gratificación=3",
      "No imponibles=4",
      "tips=8",
    ]);
    const deductions = { advances: 1, afp: 2, health: 3, other: 4, tax: 5, unemployment: 0 };
    expect(deductionLines(deductions).map((l) => l.label)).toEqual([
      "AFP",
      "Salud",
      "Cesantía",
      "Impuesto único",
      "Anticipos",
      "Otros",
    ]);
  });
});

describe("employees and settlements", () => {
  it("starts a settlement from the employee's own terms, numbers converted", () => {
    const input = inputForEmployee(ana);
    expect(input).toMatchObject({
      baseSalary: 1500000,
      healthRate: 5,
      afp: "PROVIDA",
      contractType: "fixed",
      daysWorked: 30,
      bonuses: 0,
      gratificationMode: "automatic",
    });
  });

  it("opens the form on the blank record or the row, a missing position as empty text", () => {
    const blank = blankEmployee("b9");
    expect(blank).toMatchObject({
      id: "",
      branch_id: "b9",
      afp: "UNO",
      health_system: "FONASA",
      health_rate: 7,
      base_salary: 553553,
      contract_type: "indefinite",
      is_active: true,
    });
    expect(blank.start_date).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    expect(blankEmployee(null).branch_id).toBe("");
    expect(employeeForm(ana, "b9")).toMatchObject({ id: "e1", branch_id: "b1", position: "" });
  });

  it("refuses an invalid RUT before sending and words the backend's refusals", () => {
    expect(employeeFormProblem(ana)).toBeNull();
    expect(employeeFormProblem({ ...ana, rut: "12345678-9" })).toBe(
      "El RUT del trabajador no es válido.",
    );
    const refusal = (message: string) => ({ message, status: 400 });
    expect(employeeSaveFailureText(refusal("EMPLOYEE_RUT_EXISTS: otro"))).toBe(
      "Ya existe un trabajador con ese RUT.",
    );
    expect(employeeSaveFailureText(refusal("INVALID_BRANCH"))).toBe(
      "No fue posible guardar el trabajador.",
    );
  });

  it("reopens a saved settlement with its own month, and its employee when loaded", () => {
    const row: SavedSettlement = {
      id: "l1",
      period: "2026-08-01",
      employee_id: "e1",
      employee_name: "Ana Pérez (guardada)",
      employee_rut: "12.345.678-5",
      gross_pay: 10,
      total_deductions: 1,
      net_pay: 9,
      document: { earnings: { salary: 10 }, deductions: { afp: 1 }, totals: { net_pay: 9 } },
    };
    const withLoaded = documentOfSaved(row, [ana]);
    expect(withLoaded.period).toBe("2026-08");
    expect(withLoaded.employee).toBe(ana);
    expect(withLoaded.totals.net_pay).toBe(9);
    const gone = documentOfSaved(row, []).employee;
    expect(gone).toMatchObject({
      id: "e1",
      name: "Ana Pérez (guardada)",
      rut: "12.345.678-5",
      position: "",
      afp: "UNO",
      health_system: "FONASA",
    });
  });
});

describe("a settlement after its employee changed", () => {
  it("takes the saved terms and keeps the month's amounts", () => {
    const typed = { ...inputForEmployee(ana), bonuses: 30000, daysWorked: 20 };
    const edited: Employee = {
      ...ana,
      afp: "HABITAT",
      health_rate: 7.5,
      contract_type: "indefinite",
      base_salary: "1600000",
    };
    expect(followEmployee(typed, edited)).toEqual({
      ...typed,
      afp: "HABITAT",
      healthRate: 7.5,
      contractType: "indefinite",
      baseSalary: 1600000,
    });
  });

  it("asks before a second settlement of one employee and month, naming both", () => {
    const saved = [{ employee_id: "e1", period: "2026-08-01" }];
    expect(hasSettlementFor(saved, "e1", "2026-08")).toBe(true);
    expect(hasSettlementFor(saved, "e1", "2026-09")).toBe(false);
    expect(hasSettlementFor(saved, "e2", "2026-08")).toBe(false);
    expect(replaceQuestion("Ana Pérez", "2026-08")).toBe(
      "Ya existe una liquidación de Ana Pérez para agosto de 2026. ¿Reemplazarla?",
    );
  });
});
