import { describe, expect, it } from "vitest";
import { emptyExpenseDraft, expenseArguments, monthRange } from "./rules.ts";

describe("monthRange", () => {
  it.each([
    [new Date(2028, 1, 1, 9), "2028-02-01", "2028-02-29"], // a leap February, from its first day
    [new Date(2028, 1, 29, 23, 59), "2028-02-01", "2028-02-29"],
    [new Date(2026, 1, 14), "2026-02-01", "2026-02-28"],
    [new Date(2026, 11, 31, 23, 30), "2026-12-01", "2026-12-31"],
    [new Date(2027, 0, 1, 0, 5), "2027-01-01", "2027-01-31"],
  ])("%s runs from %s to %s", (today, from, to) => {
    expect(monthRange(today)).toEqual({ from, to });
  });
});

describe("expenseArguments", () => {
  const draft = {
    ...emptyExpenseDraft(new Date(2026, 2, 5)),
    description: "Cuenta de luz",
    amount: "45990",
    categoryId: "cat-1",
  };

  it("starts a new form on today's date with cash and no supplier", () => {
    expect(emptyExpenseDraft(new Date(2026, 2, 5, 22))).toMatchObject({
      expenseDate: "2026-03-05",
      paymentMethod: "cash",
      supplierId: "",
    });
  });

  it("sends no supplier as null, blank notes as empty text and the amount as a number", () => {
    expect(expenseArguments("biz", "branch", { ...draft, notes: "  \n " }, "op-1")).toEqual({
      target_business_id: "biz",
      target_branch_id: "branch",
      target_category_id: "cat-1",
      target_description: "Cuenta de luz",
      target_amount: 45990,
      target_expense_date: "2026-03-05",
      target_payment_method: "cash",
      target_supplier_id: null,
      target_notes: "",
      target_operation_id: "op-1",
    });
  });

  it("sends the chosen supplier, the notes as typed and an empty branch when there is none", () => {
    const args = expenseArguments(
      "biz",
      null,
      { ...draft, supplierId: "sup-9", notes: "Boleta 123", paymentMethod: "transfer" },
      "op-2",
    );
    expect(args).toMatchObject({
      target_branch_id: "",
      target_supplier_id: "sup-9",
      target_notes: "Boleta 123",
      target_payment_method: "transfer",
    });
  });
});
