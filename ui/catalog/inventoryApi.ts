import { anyAnswer, callProcedure, type CallResult } from "../shared/backend.ts";
import { newOperationId } from "../shared/operationId.ts";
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

/** One branch's latest movements, or one product's movements in every branch. */
export function listMovements(
  businessId: string,
  scope: { productId: string } | { branchId: string },
): Promise<CallResult<InventoryMovement[]>> {
  return callProcedure(
    "list_inventory_movements",
    {
      target_business_id: businessId,
      target_product_id: "productId" in scope ? scope.productId : null,
      target_branch_id: "branchId" in scope ? scope.branchId : null,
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
): ServerRead<InventoryMovement[]> {
  return serverRead({
    businessId,
    reads: ["stock", "products"],
    key: ["movements", scope],
    call: () => listMovements(businessId, scope),
  });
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
