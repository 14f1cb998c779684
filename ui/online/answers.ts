// The shapes of the online sales answers, checked where they enter the interface.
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

export const publicStoreAnswer = v.nullish(
  v.object({
    business: v.object({ name: v.string(), address: maybeText }),
    products: v.array(
      v.object({
        id: v.string(),
        code: v.string(),
        name: v.string(),
        description: maybeText,
        stock: numeric,
        unit: v.string(),
        price: numeric,
        imagePath: maybeText,
      }),
    ),
    // Prices are the catalogue's; when they exclude VAT the customer pays them with VAT added.
    vatRate: v.optional(numeric, 0),
    pricesIncludeVat: v.optional(v.boolean(), true),
  }),
  null,
);

export type PublicStore = NonNullable<v.InferOutput<typeof publicStoreAnswer>>;
export type PublicProduct = PublicStore["products"][number];

export const placedOrderAnswer = firstRowOrNone(v.object({ reference: shownText, total: numeric }));

export type PlacedOrder = NonNullable<v.InferOutput<typeof placedOrderAnswer>>;

export const onlineOrderRows = rowsOf(
  v.object({
    id: v.string(),
    order_number: numeric,
    reference: shownText,
    created_at: v.string(),
    status: v.string(),
    customer_name: v.string(),
    customer_phone: textOrEmpty,
    customer_email: textOrEmpty,
    delivery_address: maybeText,
    items: rowsOf(v.object({ quantity: numeric, name: v.string(), price: numeric })),
    total: numeric,
    notes: textOrEmpty,
    sale_id: maybeText,
    sale_number: v.nullish(shownText, null),
  }),
);

export type OnlineOrder = v.InferOutput<typeof onlineOrderRows>[number];

/** What the watcher counts, over every order of the business (the list comes a page at a time). */
export const openOrdersRow = firstRowOf(
  v.object({ pending_count: numeric, accepted_count: numeric }),
);

export type OpenOrders = v.InferOutput<typeof openOrdersRow>;

export const convertedSaleAnswer = firstRowOrNone(
  v.object({ sale_number: shownText, change_amount: v.nullish(numeric, 0) }),
);

export const storeSlugAnswer = v.nullish(
  v.object({ public_store_slug: v.nullish(v.string(), "") }),
  null,
);

export const storefrontSettingsAnswer = v.object({
  public_store_slug: v.string(),
  is_enabled: v.boolean(),
  branch_id: maybeText,
});

export type StorefrontSettings = v.InferOutput<typeof storefrontSettingsAnswer>;
