// The shapes of the purchases answers, checked where they enter the interface.
import * as v from "valibot";
import { firstRowOf, numeric, rowsOf } from "../shared/answers.ts";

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

/** The figures over every order of the business (the list holds only the pages loaded). */
export const ordersSummaryRow = firstRowOf(
  v.object({ open_count: numeric, completed_count: numeric, total: numeric }),
);

export type OrdersSummary = v.InferOutput<typeof ordersSummaryRow>;

export const itemRows = rowsOf(
  v.object({
    id: v.string(),
    product_name: v.string(),
    quantity_ordered: numeric,
    quantity_received: numeric,
  }),
);

export type PurchaseOrderItem = v.InferOutput<typeof itemRows>[number];
