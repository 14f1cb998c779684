import { listProducts, type ProductListRow } from "../catalog/index.ts";
import { listActiveBranches, type Branch } from "../session/index.ts";
import { anyAnswer, callProcedure, type CallResult } from "../shared/backend.ts";
import { serverRead, type ServerRead } from "../shared/query.ts";
import { itemRows, orderRows, type PurchaseOrderItem, type PurchaseOrderRow } from "./answers.ts";
import type { OrderLineArgument, ReceptionLine } from "./rules.ts";

export type { PurchaseOrderItem, PurchaseOrderRow } from "./answers.ts";

export function listPurchaseOrders(businessId: string): Promise<CallResult<PurchaseOrderRow[]>> {
  return callProcedure("list_purchase_orders", { target_business_id: businessId }, orderRows);
}

export function purchaseOrdersOf(businessId: string): ServerRead<PurchaseOrderRow[]> {
  return serverRead({
    businessId,
    reads: ["purchases"],
    key: ["purchase-orders"],
    call: () => listPurchaseOrders(businessId),
  });
}

/** Every product, active or not, for the order lines and their default costs. */
export function productsForOrdersOf(businessId: string): ServerRead<ProductListRow[]> {
  return serverRead({
    businessId,
    reads: ["products", "purchases"],
    key: ["products", "for-purchases"],
    call: () => listProducts(businessId),
  });
}

export interface NewPurchaseOrder {
  businessId: string;
  branchId: string;
  supplierId: string;
  items: OrderLineArgument[];
  orderDate: string;
  /** Blank is sent as none. */
  expectedDate: string;
  additionalCosts: number;
  notes: string;
}

export function createPurchaseOrder(order: NewPurchaseOrder): Promise<CallResult<unknown>> {
  return callProcedure(
    "create_purchase_order",
    {
      target_business_id: order.businessId,
      target_branch_id: order.branchId,
      target_supplier_id: order.supplierId,
      target_items: order.items,
      target_order_date: order.orderDate,
      target_expected_date: order.expectedDate === "" ? null : order.expectedDate,
      target_additional_costs: order.additionalCosts,
      target_notes: order.notes,
    },
    anyAnswer,
  );
}

export function getPurchaseOrderItems(
  businessId: string,
  orderId: string,
): Promise<CallResult<PurchaseOrderItem[]>> {
  return callProcedure(
    "get_purchase_order_items",
    { target_business_id: businessId, target_order_id: orderId },
    itemRows,
  );
}

export function receivePurchaseOrder(
  businessId: string,
  orderId: string,
  items: ReceptionLine[],
): Promise<CallResult<unknown>> {
  return callProcedure(
    "receive_purchase_order",
    { target_business_id: businessId, target_order_id: orderId, target_items: items },
    anyAnswer,
  );
}

/** The active branches as stored, for the branch of a new order. */
export function branchesForOrdersOf(businessId: string): ServerRead<Branch[]> {
  return serverRead({
    businessId,
    reads: ["branches", "purchases"],
    key: ["branches", "for-purchases"],
    call: () => listActiveBranches(businessId),
  });
}
