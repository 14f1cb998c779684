// The shapes of the point of sale's answers, checked where they enter the interface: a field that is
// missing or of another type fails the whole answer, so no amount ever shows as a silent $0.
import * as v from "valibot";
import {
  firstRowOf,
  firstRowOrNone,
  maybeText,
  numeric,
  rowsOf,
  shownText,
  textOrEmpty,
} from "../shared/answers.ts";
import { receiptDocument } from "../tax/index.ts";

export const taxSettingsRow = v.object({
  vat_rate: numeric,
  prices_include_vat: v.boolean(),
  cash_rounding: v.boolean(),
});

/** The part of the business's settings the counter reads its scales' labels with. */
export const scaleLabelSettingsRow = firstRowOf(
  v.pipe(
    v.object({
      scale_label_prefixes: v.array(v.string()),
      scale_label_code_length: v.pipe(v.number(), v.integer()),
      scale_label_value: v.picklist(["weight", "price"]),
    }),
    v.transform((row) => ({
      prefixes: row.scale_label_prefixes,
      codeLength: row.scale_label_code_length,
      value: row.scale_label_value,
    })),
  ),
);

export const customerChoiceRows = rowsOf(
  v.object({
    id: v.string(),
    name: v.string(),
    rut: v.pipe(
      maybeText,
      v.transform((rut) => (rut === "" ? null : rut)),
    ),
    // What a factura names of its receiver.
    giro: maybeText,
    address: maybeText,
    comuna: maybeText,
  }),
);

export type CustomerChoice = v.InferOutput<typeof customerChoiceRows>[number];

export const recordedSaleRow = firstRowOf(
  v.object({
    sale_id: v.optional(v.string()),
    sale_number: shownText,
    change_amount: numeric,
    document: v.nullish(v.object({ document_type: numeric, folio: numeric }), null),
  }),
);

export type RecordedSale = v.InferOutput<typeof recordedSaleRow>;

export const receiptRow = firstRowOf(
  v.object({
    sale_number: shownText,
    status: v.string(),
    sold_at: v.string(),
    seller: textOrEmpty,
    notes: textOrEmpty,
    cancellation_reason: textOrEmpty,
    subtotal: numeric,
    discount_amount: numeric,
    tax_amount: numeric,
    total: numeric,
    rounding: numeric,
    /** The sale's boleta or factura; null where the business issued none. */
    document: receiptDocument,
    business: v.object({
      trade_name: v.string(),
      legal_name: textOrEmpty,
      rut: textOrEmpty,
      address: textOrEmpty,
      vat_rate: shownText,
      receipt_footer: textOrEmpty,
    }),
    branch: v.object({ name: v.string() }),
    customer: v.nullish(v.object({ name: v.string(), rut: textOrEmpty }), null),
    items: v.array(
      v.object({
        product_name: v.string(),
        internal_code: textOrEmpty,
        quantity: numeric,
        unit_price: numeric,
        line_total: numeric,
      }),
    ),
    payments: v.array(
      v.object({
        method: v.string(),
        amount: numeric,
        tendered: numeric,
        change_amount: numeric,
      }),
    ),
  }),
);

export type Receipt = v.InferOutput<typeof receiptRow>;
export type ReceiptPayment = Receipt["payments"][number];

export const saleRows = rowsOf(
  v.object({
    id: v.string(),
    sale_number: shownText,
    sold_at: v.string(),
    total: numeric,
    payment_method: textOrEmpty,
    sold_by_name: maybeText,
    status: v.string(),
    cancellation_reason: textOrEmpty,
    rounding: numeric,
    /** The sale's boleta or factura and how the tax authority took it; null without one. */
    document_type: v.nullish(numeric, null),
    document_folio: v.nullish(numeric, null),
    document_status: maybeText,
    document_status_detail: maybeText,
  }),
);

export type SaleRow = v.InferOutput<typeof saleRows>[number];

export const saleItemRows = rowsOf(
  v.object({
    product_name: v.string(),
    quantity: numeric,
    unit_price: numeric,
    line_total: numeric,
    internal_code: textOrEmpty,
  }),
);

export type SaleItemRow = v.InferOutput<typeof saleItemRows>[number];

export const returnableSaleRow = firstRowOf(
  v.object({
    sale_number: shownText,
    items: v.array(
      v.object({
        sale_item_id: v.string(),
        product_name: v.string(),
        quantity_sold: numeric,
        quantity_returned: numeric,
        unit_price: numeric,
      }),
    ),
  }),
);

export type ReturnableSale = v.InferOutput<typeof returnableSaleRow>;
export type ReturnableItem = ReturnableSale["items"][number];

export const refundRow = firstRowOf(v.object({ refund_amount: numeric }));

export const cashSessionRow = firstRowOrNone(
  v.object({
    id: v.string(),
    opening_amount: numeric,
    expected_amount: numeric,
    opened_at: v.string(),
    /** Times the drawer was opened without a sale in this session. */
    drawer_openings: v.optional(numeric, 0),
  }),
);

export type CashSession = NonNullable<v.InferOutput<typeof cashSessionRow>>;

export const cashClosingRow = firstRowOf(v.object({ difference_amount: numeric }));

export const dashboardSummaryRow = firstRowOf(
  v.object({
    // A missing figure shows as $0 on its card, so these may be absent.
    revenue: v.nullish(numeric, null),
    change_percent: v.nullish(numeric, null),
    gross_profit: v.nullish(numeric, null),
    expenses: v.nullish(numeric, null),
    estimated_result: v.nullish(numeric, null),
    daily_sales: v.array(v.object({ date: v.string(), sales: numeric })),
    sale_count: numeric,
    best_product: v.nullish(v.object({ name: v.string(), units: numeric }), null),
    low_stock: numeric,
    out_of_stock: numeric,
    latest_sales: v.array(
      v.object({
        id: v.string(),
        number: shownText,
        sold_at: v.string(),
        status: v.string(),
        total: numeric,
        rounding: v.optional(numeric, 0),
      }),
    ),
  }),
);

export type DashboardSummary = v.InferOutput<typeof dashboardSummaryRow>;

/** A column of the catalogue answer: every value of one type (checked in one pass, not per schema). */
function columnOf<T>(isValue: (value: unknown) => value is T) {
  return v.custom<T[]>(
    (value) => Array.isArray(value) && value.every((item) => isValue(item)),
    "columna inválida",
  );
}
const isText = (value: unknown): value is string => typeof value === "string";
const isAmount = (value: unknown): value is number =>
  typeof value === "number" && Number.isFinite(value);

/** The branch's catalogue for the point of sale: equal-length columns, one product per position. */
export const posCatalogRow = firstRowOf(
  v.pipe(
    v.object({
      product_id: columnOf(isText),
      product_name: columnOf(isText),
      internal_code: columnOf(isText),
      barcode: columnOf(isText),
      sale_price: columnOf(isAmount),
      quantity: columnOf(isAmount),
      unit_code: columnOf(isText),
    }),
    v.check(
      (columns) =>
        Object.values(columns).every((column) => column.length === columns.product_id.length),
      "columnas de distinto largo",
    ),
  ),
);

/** A product found by its code on the server, or null. */
export const posProductRow = firstRowOrNone(
  v.object({
    product_id: v.string(),
    product_name: v.string(),
    internal_code: v.string(),
    barcode: v.string(),
    sale_price: numeric,
    quantity: numeric,
    unit_code: v.string(),
  }),
);

/** The branches whose drawer can be worked: the open ones, and a closed one while its drawer is open. */
export const cashBranchRows = rowsOf(v.object({ id: v.string(), name: v.string() }));
