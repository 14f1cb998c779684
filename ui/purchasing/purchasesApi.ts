import { listProducts, type ProductListRow } from "../catalog/index.ts";
import { listActiveBranches, type Branch } from "../session/index.ts";
import { anyAnswer, callProcedure, type CallResult } from "../shared/backend.ts";
import type { PagedDefinition } from "../shared/pagedRead.ts";
import { serverRead, type ServerRead } from "../shared/query.ts";
import {
  itemRows,
  orderRows,
  ordersSummaryRow,
  type OrdersSummary,
  type PurchaseOrderItem,
  type PurchaseOrderRow,
} from "./answers.ts";
import type { OrderLineArgument, ReceptionLine } from "./rules.ts";

export type { PurchaseOrderItem, PurchaseOrderRow } from "./answers.ts";

/** One page of the business's orders, newest first: the latest, or those below `before`. */
export function listPurchaseOrders(
  businessId: string,
  page: { before: number | null; size: number },
): Promise<CallResult<PurchaseOrderRow[]>> {
  return callProcedure(
    "list_purchase_orders",
    {
      target_business_id: businessId,
      target_limit: page.size,
      ...(page.before !== null ? { target_before_number: page.before } : {}),
    },
    orderRows,
  );
}

export function purchaseOrdersOf(businessId: string): PagedDefinition<PurchaseOrderRow, number> {
  return {
    businessId,
    reads: ["purchases"],
    key: ["purchase-orders"],
    call: (before, size) => listPurchaseOrders(businessId, { before, size }),
    cursorOf: (order) => order.order_number,
  };
}

export function ordersSummaryOf(businessId: string): ServerRead<OrdersSummary> {
  return serverRead({
    businessId,
    reads: ["purchases"],
    key: ["purchase-orders", "summary"],
    call: () =>
      callProcedure(
        "get_purchase_orders_summary",
        { target_business_id: businessId },
        ordersSummaryRow,
      ),
  });
}

/** Every product, for the order lines and their default costs; the form offers the active ones. */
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
  /** One per submission, the same on a retry: an order created but unanswered is not made twice. */
  operationId: string;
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
      target_operation_id: order.operationId,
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
  operationId: string,
): Promise<CallResult<unknown>> {
  return callProcedure(
    "receive_purchase_order",
    {
      target_business_id: businessId,
      target_order_id: orderId,
      target_items: items,
      target_operation_id: operationId,
    },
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

/** An order that will not be delivered (or not the rest of it): what was received stays. */
export function cancelPurchaseOrder(
  businessId: string,
  orderId: string,
): Promise<CallResult<unknown>> {
  return callProcedure(
    "cancel_purchase_order",
    { target_business_id: businessId, target_order_id: orderId },
    anyAnswer,
  );
}
