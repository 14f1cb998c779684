// One small typed function per backend call of the expenses screen, and the reads it declares.
import { anyAnswer, callBackend, callProcedure, type CallResult } from "../shared/backend.ts";
import { newOperationId } from "../shared/operationId.ts";
import type { PagedDefinition } from "../shared/pagedRead.ts";
import { serverRead, type ServerRead } from "../shared/query.ts";
import {
  expenseCategoryRows,
  expenseRows,
  expensesSummaryRow,
  type ExpenseCategory,
  type ExpenseRow,
  type ExpensesSummary,
} from "./answers.ts";
import { expenseArguments, type ExpenseDraft } from "./rules.ts";

/** The active expense categories, by name: the only ones an expense may be filed under. */
export function listExpenseCategories(businessId: string): Promise<CallResult<ExpenseCategory[]>> {
  return callBackend(expenseCategoryRows, (client) =>
    client
      .from("expense_categories")
      .select("id, name")
      .eq("business_id", businessId)
      .eq("is_active", true)
      .order("name", { ascending: true }),
  );
}

export function expenseCategoriesOf(businessId: string): ServerRead<ExpenseCategory[]> {
  return serverRead({
    businessId,
    reads: ["expenses"],
    key: ["expense-categories", "active"],
    call: () => listExpenseCategories(businessId),
  });
}

/** Where the page after an expense starts: its day and its place in the recording order. */
export interface ExpenseCursor {
  expense_date: string;
  entry_number: number;
}

/**
 * One page of the expenses of one branch (of every branch when there is none to choose) in a
 * period, newest first: the latest, or those after `after`.
 */
export function listExpenses(
  businessId: string,
  branchId: string | null,
  range: { from: string; to: string },
  page: { after: ExpenseCursor | null; size: number },
): Promise<CallResult<ExpenseRow[]>> {
  return callProcedure(
    "list_expenses",
    {
      target_business_id: businessId,
      target_date_from: range.from,
      target_date_to: range.to,
      target_branch_id: branchId,
      target_limit: page.size,
      ...(page.after
        ? {
            target_before_expense_date: page.after.expense_date,
            target_before_number: page.after.entry_number,
          }
        : {}),
    },
    expenseRows,
  );
}

export function expensesOf(
  businessId: string,
  branchId: string | null,
  range: { from: string; to: string },
): PagedDefinition<ExpenseRow, ExpenseCursor> {
  return {
    businessId,
    reads: ["expenses"],
    key: ["expenses", branchId, range.from, range.to],
    call: (after, size) => listExpenses(businessId, branchId, range, { after, size }),
    cursorOf: (expense) => ({
      expense_date: expense.expense_date,
      entry_number: expense.entry_number,
    }),
  };
}

/** The count and total of every expense in the period, however many pages are shown. */
export function expensesSummaryOf(
  businessId: string,
  branchId: string | null,
  range: { from: string; to: string },
): ServerRead<ExpensesSummary> {
  return serverRead({
    businessId,
    reads: ["expenses"],
    key: ["expenses", branchId, range.from, range.to, "summary"],
    call: () =>
      callProcedure(
        "get_expenses_summary",
        {
          target_business_id: businessId,
          target_date_from: range.from,
          target_date_to: range.to,
          target_branch_id: branchId,
        },
        expensesSummaryRow,
      ),
  });
}

/** The name goes without its surrounding spaces. */
export function createExpenseCategory(
  businessId: string,
  name: string,
): Promise<CallResult<unknown>> {
  return callBackend(anyAnswer, (client) =>
    client.from("expense_categories").insert({ business_id: businessId, name: name.trim() }),
  );
}

/** Every submission is a new operation: a repeat of the same call records it once. */
export function createExpense(
  businessId: string,
  branchId: string | null,
  draft: ExpenseDraft,
): Promise<CallResult<unknown>> {
  return callProcedure(
    "create_expense",
    expenseArguments(businessId, branchId, draft, newOperationId()),
    anyAnswer,
  );
}
