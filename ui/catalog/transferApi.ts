import { anyAnswer, callProcedure, type CallResult } from "../shared/backend.ts";

export interface StockTransfer {
  businessId: string;
  productId: string;
  fromBranchId: string;
  toBranchId: string;
  quantity: number;
  notes: string;
  /** One per transfer the user means: the dialog keeps it across retries until it is confirmed or closed. */
  operationId: string;
}

/** The operation id makes a retried request (after an answer that never arrived) move the stock once. */
export function transferStock(transfer: StockTransfer): Promise<CallResult<unknown>> {
  return callProcedure(
    "transfer_stock",
    {
      target_business_id: transfer.businessId,
      target_product_id: transfer.productId,
      target_from_branch_id: transfer.fromBranchId,
      target_to_branch_id: transfer.toBranchId,
      target_quantity: transfer.quantity,
      target_notes: transfer.notes,
      target_operation_id: transfer.operationId,
    },
    anyAnswer,
  );
}
