// The expense screen's own arithmetic and the arguments it sends, apart from the screen.
import { localDate } from "../shared/dates.ts";

/** The month of `today`, from its first to its last day, as local calendar dates. */
export function monthRange(today: Date): { from: string; to: string } {
  const first = new Date(today.getFullYear(), today.getMonth(), 1);
  // Day 0 of the next month is the last day of this one, whatever its length.
  const last = new Date(today.getFullYear(), today.getMonth() + 1, 0);
  return { from: localDate(first), to: localDate(last) };
}

/** The expense form as typed. */
export interface ExpenseDraft {
  description: string;
  amount: string;
  expenseDate: string;
  categoryId: string;
  paymentMethod: string;
  /** "" for "Sin proveedor". */
  supplierId: string;
  notes: string;
}

/** A new form: today's date and cash, nothing else chosen. */
export function emptyExpenseDraft(today: Date): ExpenseDraft {
  return {
    description: "",
    amount: "",
    expenseDate: localDate(today),
    categoryId: "",
    paymentMethod: "cash",
    supplierId: "",
    notes: "",
  };
}

/**
 * The arguments of `create_expense`: the branch chosen in the filter (empty text when the business has
 * no active branch), the description as typed, no supplier as null, blank notes as empty text.
 */
export function expenseArguments(
  businessId: string,
  branchId: string | null,
  draft: ExpenseDraft,
  operationId: string,
): Record<string, unknown> {
  return {
    target_business_id: businessId,
    target_branch_id: branchId ?? "",
    target_category_id: draft.categoryId,
    target_description: draft.description,
    target_amount: Number(draft.amount),
    target_expense_date: draft.expenseDate,
    target_payment_method: draft.paymentMethod,
    target_supplier_id: draft.supplierId === "" ? null : draft.supplierId,
    target_notes: draft.notes.trim() === "" ? "" : draft.notes,
    target_operation_id: operationId,
  };
}
