// The shapes of the catalog's answers, checked where they enter the interface.
import * as v from "valibot";
import { firstRowOf, maybeText, numeric, rowsOf } from "../shared/answers.ts";

export const inventoryRow = v.object({
  product_id: v.string(),
  product_name: v.string(),
  internal_code: v.string(),
  quantity: numeric,
  unit_code: v.string(),
  minimum_stock: numeric,
  is_low_stock: v.boolean(),
  is_out_of_stock: v.boolean(),
  inventory_value: numeric,
});

export type InventoryRow = v.InferOutput<typeof inventoryRow>;

export const inventoryRows = rowsOf(inventoryRow);

export const movementRows = rowsOf(
  v.object({
    id: v.string(),
    occurred_at: v.string(),
    /** Orders the movements of one instant; the next page starts after it. */
    seq: numeric,
    product_name: v.string(),
    branch_name: v.string(),
    movement_type: v.string(),
    quantity_delta: numeric,
    balance_after: numeric,
    reason: v.string(),
    performed_by_name: maybeText,
  }),
);

export type InventoryMovement = v.InferOutput<typeof movementRows>[number];

export const productRows = rowsOf(
  v.object({
    id: v.string(),
    name: v.string(),
    internal_code: v.string(),
    barcode: maybeText,
    category_name: maybeText,
    purchase_price: numeric,
    sale_price: numeric,
    margin_percent: numeric,
    total_stock: numeric,
    minimum_stock: numeric,
    unit_code: v.string(),
    is_active: v.boolean(),
    image_path: maybeText,
  }),
);

export type ProductListRow = v.InferOutput<typeof productRows>[number];

/** `get_product` answers a list of at most one row; none means the product is not there. */
export const productDetailRow = firstRowOf(
  v.object({
    id: v.string(),
    name: v.string(),
    internal_code: v.string(),
    barcode: maybeText,
    category_id: maybeText,
    brand: maybeText,
    description: maybeText,
    unit_code: v.string(),
    purchase_price: numeric,
    sale_price: numeric,
    minimum_stock: numeric,
    image_path: maybeText,
  }),
);

export type ProductDetail = v.InferOutput<typeof productDetailRow>;

export const newProductId = v.pipe(v.string(), v.nonEmpty());

export const categoryRows = v.array(
  v.object({
    id: v.string(),
    name: v.string(),
    description: maybeText,
    is_active: v.boolean(),
  }),
);

export type ProductCategory = v.InferOutput<typeof categoryRows>[number];

export const categoryChoiceRows = v.array(v.object({ id: v.string(), name: v.string() }));

export type CategoryChoice = v.InferOutput<typeof categoryChoiceRows>[number];
