import { anyAnswer, callProcedure, type CallResult } from "../shared/backend.ts";
import { newOperationId } from "../shared/operationId.ts";
import type { PagedDefinition } from "../shared/pagedRead.ts";
import { serverRead, type ServerRead } from "../shared/query.ts";
import {
  inventoryRows,
  movementRows,
  type InventoryMovement,
  type InventoryRow,
} from "./answers.ts";
import type { MovementKind } from "./inventoryRules.ts";

export type { InventoryMovement, InventoryRow } from "./answers.ts";

export function listInventory(
  businessId: string,
  branchId: string,
): Promise<CallResult<InventoryRow[]>> {
  return callProcedure(
    "list_inventory",
    { target_business_id: businessId, target_branch_id: branchId },
    inventoryRows,
  );
}

/** Where the next page of movements starts: after this one. */
export interface MovementCursor {
  occurred_at: string;
  seq: number;
}

/** One page of a branch's movements, or of one product's in every branch, newest first. */
export function listMovements(
  businessId: string,
  scope: { productId: string } | { branchId: string },
  page: { after: MovementCursor | null; size: number },
): Promise<CallResult<InventoryMovement[]>> {
  return callProcedure(
    "list_inventory_movements",
    {
      target_business_id: businessId,
      target_product_id: "productId" in scope ? scope.productId : null,
      target_branch_id: "branchId" in scope ? scope.branchId : null,
      target_limit: page.size,
      ...(page.after
        ? { target_before_occurred_at: page.after.occurred_at, target_before_seq: page.after.seq }
        : {}),
    },
    movementRows,
  );
}

export function stockOfBranch(businessId: string, branchId: string): ServerRead<InventoryRow[]> {
  return serverRead({
    businessId,
    reads: ["stock", "products"],
    key: ["stock", branchId],
    call: () => listInventory(businessId, branchId),
  });
}

export function movementsOf(
  businessId: string,
  scope: { productId: string } | { branchId: string },
): PagedDefinition<InventoryMovement, MovementCursor> {
  return {
    businessId,
    reads: ["stock", "products"],
    key: ["movements", scope],
    call: (after, size) => listMovements(businessId, scope, { after, size }),
    cursorOf: (movement) => ({ occurred_at: movement.occurred_at, seq: movement.seq }),
  };
}

export interface ManualMovement {
  businessId: string;
  branchId: string;
  productId: string;
  kind: MovementKind;
  delta: number;
  reason: string;
}

/** Each submission carries a new operation id, so a repeated request never moves stock twice. */
export function adjustInventory(movement: ManualMovement): Promise<CallResult<unknown>> {
  return callProcedure(
    "adjust_inventory",
    {
      target_business_id: movement.businessId,
      target_branch_id: movement.branchId,
      target_product_id: movement.productId,
      target_delta: movement.delta,
      target_type: movement.kind,
      target_reason: movement.reason,
      target_operation_id: newOperationId(),
      target_unit_cost: null,
    },
    anyAnswer,
  );
}
