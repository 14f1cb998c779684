// The shapes of the expense answers, checked where they enter the interface.
import * as v from "valibot";
import { firstRowOf, maybeText, numeric, rowsOf } from "../shared/answers.ts";

export const expenseRows = rowsOf(
  v.object({
    id: v.string(),
    expense_date: v.string(),
    entry_number: numeric,
    description: v.string(),
    category_name: v.string(),
    supplier_name: maybeText,
    payment_method: v.string(),
    registered_by_name: maybeText,
    amount: numeric,
  }),
);

export type ExpenseRow = v.InferOutput<typeof expenseRows>[number];

/** The figures over every expense of the period (the list holds only the pages loaded). */
export const expensesSummaryRow = firstRowOf(v.object({ expense_count: numeric, total: numeric }));

export type ExpensesSummary = v.InferOutput<typeof expensesSummaryRow>;

export const expenseCategoryRows = rowsOf(v.object({ id: v.string(), name: v.string() }));

export type ExpenseCategory = v.InferOutput<typeof expenseCategoryRows>[number];
