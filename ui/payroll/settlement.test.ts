import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import {
  calculateSettlement,
  defaultInput,
  parameterSnapshot,
  roundPesos,
  type PayrollCalculation,
  type PayrollInput,
} from "./settlement.ts";

interface SettlementCase {
  name: string;
  input: PayrollInput;
  expected: PayrollCalculation;
  snapshot: Record<string, unknown>;
}

// The server's consistency checks read the same table.
const vectors = JSON.parse(
  readFileSync(resolve(__dirname, "../../testdata/vectors/payroll.json"), "utf8"),
) as { cases: SettlementCase[] };

describe("shared settlement vectors", () => {
  it.each(vectors.cases)("$name", ({ input, expected, snapshot }) => {
    const result = calculateSettlement(input);
    expect(result).toEqual(expected);
    // Key order is part of the saved format and of the printed line order.
    expect(Object.keys(result.earnings)).toEqual(Object.keys(expected.earnings));
    expect(Object.keys(result.deductions)).toEqual(Object.keys(expected.deductions));
    expect(JSON.stringify(parameterSnapshot(input, "2026-08"))).toBe(JSON.stringify(snapshot));
  });
});

describe("settlement rules", () => {
  it("rounds halves up and never below zero", () => {
    expect([2.5, 2.4999, -0.5, -3, 0].map(roundPesos)).toEqual([3, 2, 0, 0, 0]);
    expect(Object.is(roundPesos(-0.2), 0)).toBe(true);
  });

  it("before any employee is chosen, shows zero amounts and the minimum-wage warning", () => {
    const empty = calculateSettlement(defaultInput());
    expect(empty.totals).toEqual({
      taxable: 0,
      gross_pay: 0,
      tax_base: 0,
      total_deductions: 0,
      net_pay: 0,
      employer_cost: 0,
    });
    expect(empty.warnings).toEqual(["Sueldo base inferior al ingreso mínimo mensual vigente."]);
  });

  it("keeps the manual amount out of the automatic mode", () => {
    const input = { ...defaultInput(), baseSalary: 1000000, manualGratification: 5000 };
    expect(
      calculateSettlement({ ...input, gratificationMode: "manual" }).earnings.gratification,
    ).toBe(5000);
    expect(calculateSettlement(input).earnings.gratification).toBe(219115);
    expect(
      calculateSettlement({ ...input, gratificationMode: "none" }).earnings.gratification,
    ).toBe(0);
  });
});
