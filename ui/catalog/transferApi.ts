import { anyAnswer, callProcedure, type CallResult } from "../shared/backend.ts";
import { newOperationId } from "../shared/operationId.ts";

export interface StockTransfer {
  businessId: string;
  productId: string;
  fromBranchId: string;
  toBranchId: string;
  quantity: number;
  notes: string;
}

/** Each submission carries a new operation id, so a repeated request never moves the stock twice. */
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
      target_operation_id: newOperationId(),
    },
    anyAnswer,
  );
}
