// The shapes of the workspace's answers, checked where they enter the interface.
import * as v from "valibot";
import { firstRowOf, maybeText, numeric, rowsOf, shownText } from "../shared/answers.ts";

export const businessSettingsRow = firstRowOf(
  v.object({
    trade_name: v.string(),
    legal_name: v.string(),
    rut: maybeText,
    address: maybeText,
    phone: maybeText,
    email: maybeText,
    currency_code: v.nullish(v.string(), "CLP"),
    vat_rate: numeric,
    prices_include_vat: v.boolean(),
    allow_negative_stock: v.boolean(),
    receipt_footer: maybeText,
    receipt_show_rut: v.boolean(),
    receipt_show_address: v.boolean(),
    cash_rounding: v.boolean(),
    scale_label_prefixes: v.array(v.string()),
    scale_label_code_length: v.pipe(v.number(), v.integer()),
    scale_label_value: v.picklist(["weight", "price"]),
  }),
);

export type BusinessSettings = v.InferOutput<typeof businessSettingsRow>;

export const businessUserRows = rowsOf(
  v.object({
    membership_id: shownText,
    full_name: v.string(),
    email: v.string(),
    role_name: maybeText,
    status: v.string(),
  }),
);

export type BusinessUserRow = v.InferOutput<typeof businessUserRows>[number];

/**
 * What `create-business-user` and its failed answers may carry: a sentence for the person to read,
 * and whether an invitation went out (a new person) or an existing account was added.
 */
export const functionAnswer = v.looseObject({
  error: v.optional(v.unknown()),
});

export const branchRows = rowsOf(
  v.object({
    id: v.string(),
    name: v.string(),
    address: maybeText,
    phone: maybeText,
    is_active: v.boolean(),
  }),
);

export type BranchRow = v.InferOutput<typeof branchRows>[number];

/** What is under way at a branch, asked before it is closed. */
export const branchOpenWorkRow = firstRowOf(
  v.object({
    open_cash_session: v.boolean(),
    open_purchase_orders: numeric,
    stocked_products: numeric,
  }),
);

export type BranchOpenWork = v.InferOutput<typeof branchOpenWorkRow>;
