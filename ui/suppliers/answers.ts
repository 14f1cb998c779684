// What the supplier register's reads answer, checked before the screen uses it.
import * as v from "valibot";
import { maybeText, rowsOf } from "../shared/answers.ts";

export const supplierRows = rowsOf(
  v.object({
    id: v.string(),
    legal_name: v.string(),
    rut: maybeText,
    contact_name: maybeText,
    phone: maybeText,
    email: maybeText,
    address: maybeText,
    is_active: v.boolean(),
  }),
);

export type SupplierRow = v.InferOutput<typeof supplierRows>[number];

/** A supplier as purchase orders and expenses offer it. */
export const supplierChoiceRows = rowsOf(v.object({ id: v.string(), legal_name: v.string() }));

export type SupplierChoice = v.InferOutput<typeof supplierChoiceRows>[number];
