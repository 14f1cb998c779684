import { callProcedure, type CallResult } from "../session/index.ts";
import { decodeRows, readBoolean, readNumber, readText } from "../shared/decode.ts";
import { newOperationId } from "../shared/operationId.ts";
import { decoded } from "./calls.ts";
import type { MovementKind } from "./inventoryRules.ts";

export interface InventoryRow {
  product_id: string;
  product_name: string;
  internal_code: string;
  quantity: number;
  unit_code: string;
  minimum_stock: number;
  is_low_stock: boolean;
  is_out_of_stock: boolean;
  inventory_value: number;
}

export interface InventoryMovement {
  id: string;
  occurred_at: string;
  product_name: string;
  branch_name: string;
  movement_type: string;
  quantity_delta: number;
  balance_after: number;
  reason: string;
  performed_by_name: string | null;
}

/** No answer at all counts as no rows. */
export function decodeInventoryRows(value: unknown): InventoryRow[] | null {
  if (value === null || value === undefined) return [];
  return decodeRows(value, (row) => {
    const product_id = readText(row, "product_id");
    const product_name = readText(row, "product_name");
    const internal_code = readText(row, "internal_code");
    const quantity = readNumber(row, "quantity");
    const unit_code = readText(row, "unit_code");
    const minimum_stock = readNumber(row, "minimum_stock");
    const is_low_stock = readBoolean(row, "is_low_stock");
    const is_out_of_stock = readBoolean(row, "is_out_of_stock");
    const inventory_value = readNumber(row, "inventory_value");
    if (
      product_id === null ||
      product_name === null ||
      internal_code === null ||
      quantity === null ||
      unit_code === null ||
      minimum_stock === null ||
      is_low_stock === null ||
      is_out_of_stock === null ||
      inventory_value === null
    ) {
      return null;
    }
    return {
      product_id,
      product_name,
      internal_code,
      quantity,
      unit_code,
      minimum_stock,
      is_low_stock,
      is_out_of_stock,
      inventory_value,
    };
  });
}

export function decodeMovements(value: unknown): InventoryMovement[] | null {
  if (value === null || value === undefined) return [];
  return decodeRows(value, (row) => {
    const id = readText(row, "id");
    const occurred_at = readText(row, "occurred_at");
    const product_name = readText(row, "product_name");
    const branch_name = readText(row, "branch_name");
    const movement_type = readText(row, "movement_type");
    const quantity_delta = readNumber(row, "quantity_delta");
    const balance_after = readNumber(row, "balance_after");
    const reason = readText(row, "reason");
    if (
      id === null ||
      occurred_at === null ||
      product_name === null ||
      branch_name === null ||
      movement_type === null ||
      quantity_delta === null ||
      balance_after === null ||
      reason === null
    ) {
      return null;
    }
    return {
      id,
      occurred_at,
      product_name,
      branch_name,
      movement_type,
      quantity_delta,
      balance_after,
      reason,
      performed_by_name: readText(row, "performed_by_name"),
    };
  });
}

export async function listInventory(
  businessId: string,
  branchId: string,
): Promise<CallResult<InventoryRow[]>> {
  const { data, error } = await callProcedure("list_inventory", {
    target_business_id: businessId,
    target_branch_id: branchId,
  });
  if (error !== null) return { data: null, error };
  return decoded(decodeInventoryRows(data));
}

/** One branch's latest movements, or one product's movements in every branch. */
export async function listMovements(
  businessId: string,
  scope: { productId: string } | { branchId: string },
): Promise<CallResult<InventoryMovement[]>> {
  const { data, error } = await callProcedure("list_inventory_movements", {
    target_business_id: businessId,
    target_product_id: "productId" in scope ? scope.productId : null,
    target_branch_id: "branchId" in scope ? scope.branchId : null,
  });
  if (error !== null) return { data: null, error };
  return decoded(decodeMovements(data));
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
export async function adjustInventory(movement: ManualMovement): Promise<CallResult<unknown>> {
  return callProcedure("adjust_inventory", {
    target_business_id: movement.businessId,
    target_branch_id: movement.branchId,
    target_product_id: movement.productId,
    target_delta: movement.delta,
    target_type: movement.kind,
    target_reason: movement.reason,
    target_operation_id: newOperationId(),
    target_unit_cost: null,
  });
}
