// One small typed function per backend call of the expenses screen, and the reads it declares.
import { anyAnswer, callBackend, callProcedure, type CallResult } from "../shared/backend.ts";
import { newOperationId } from "../shared/operationId.ts";
import { serverRead, type ServerRead } from "../shared/query.ts";
import {
  expenseCategoryRows,
  expenseRows,
  type ExpenseCategory,
  type ExpenseRow,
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

/** The expenses of one branch (of every branch when there is none to choose) in a period. */
export function listExpenses(
  businessId: string,
  branchId: string | null,
  from: string,
  to: string,
): Promise<CallResult<ExpenseRow[]>> {
  return callProcedure(
    "list_expenses",
    {
      target_business_id: businessId,
      target_date_from: from,
      target_date_to: to,
      target_branch_id: branchId,
    },
    expenseRows,
  );
}

export function expensesOf(
  businessId: string,
  branchId: string | null,
  range: { from: string; to: string },
): ServerRead<ExpenseRow[]> {
  return serverRead({
    businessId,
    reads: ["expenses"],
    key: ["expenses", branchId, range.from, range.to],
    call: () => listExpenses(businessId, branchId, range.from, range.to),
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
