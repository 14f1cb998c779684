// The shapes of the purchases answers, checked where they enter the interface.
import * as v from "valibot";
import { numeric, rowsOf } from "../shared/answers.ts";

export const orderRows = rowsOf(
  v.object({
    id: v.string(),
    order_number: numeric,
    branch_name: v.string(),
    supplier_name: v.string(),
    order_date: v.string(),
    status: v.string(),
    total: numeric,
  }),
);

export type PurchaseOrderRow = v.InferOutput<typeof orderRows>[number];

export const itemRows = rowsOf(
  v.object({
    id: v.string(),
    product_name: v.string(),
    quantity_ordered: numeric,
    quantity_received: numeric,
  }),
);

export type PurchaseOrderItem = v.InferOutput<typeof itemRows>[number];
