// One small typed function per backend call of online sales, and the reads they declare.
import { anyAnswer, callBackend, callProcedure, type CallResult } from "../shared/backend.ts";
import { invokeHost } from "../shared/hostBridge.ts";
import type { PagedDefinition } from "../shared/pagedRead.ts";
import { serverRead, type ServerRead } from "../shared/query.ts";
import { buildSettings } from "../shared/settings.ts";
import {
  convertedSaleAnswer,
  onlineOrderRows,
  openOrdersRow,
  placedOrderAnswer,
  publicStoreAnswer,
  storeSlugAnswer,
  storefrontSettingsAnswer,
  type OnlineOrder,
  type OpenOrders,
  type PlacedOrder,
  type PublicStore,
  type StorefrontSettings,
} from "./answers.ts";
import { publicOrderArguments, type Cart, type OrderForm } from "./rules.ts";

export function getPublicStore(slug: string): Promise<CallResult<PublicStore | null>> {
  return callProcedure("get_public_store", { target_slug: slug }, publicStoreAnswer);
}

/** Each sending carries its own request identifier: a repeat of it is the same order. */
export function createPublicOrder(
  slug: string,
  requestId: string,
  form: OrderForm,
  cart: Cart,
): Promise<CallResult<PlacedOrder | null>> {
  return callProcedure(
    "create_public_order",
    publicOrderArguments(slug, requestId, form, cart),
    placedOrderAnswer,
  );
}

/** One page of the business's orders, newest first: the latest, or those numbered below `before`. */
export function listOnlineOrders(
  businessId: string,
  page: { before: number | null; size: number },
): Promise<CallResult<OnlineOrder[]>> {
  return callProcedure(
    "list_online_orders",
    {
      target_business_id: businessId,
      target_limit: page.size,
      ...(page.before !== null ? { target_before_number: page.before } : {}),
    },
    onlineOrderRows,
  );
}

/** The watcher's poll: how many orders wait, counted by the server over all of them. */
export function countOpenOrders(businessId: string): Promise<CallResult<OpenOrders>> {
  return callProcedure(
    "get_online_orders_summary",
    { target_business_id: businessId },
    openOrdersRow,
  );
}

export function storeSlugOf(businessId: string): Promise<CallResult<string>> {
  return callBackend(storeSlugAnswer, (client) =>
    client.from("businesses").select("public_store_slug").eq("id", businessId).maybeSingle(),
  ).then((result) =>
    result.error ? result : { data: result.data?.public_store_slug ?? "", error: null },
  );
}

export function onlineOrdersOf(businessId: string): PagedDefinition<OnlineOrder, number> {
  return {
    businessId,
    reads: ["online-orders"],
    key: ["online-orders"],
    call: (before, size) => listOnlineOrders(businessId, { before, size }),
    cursorOf: (order) => order.order_number,
  };
}

export function storeSlugRead(businessId: string): ServerRead<string> {
  return serverRead({
    businessId,
    reads: ["settings"],
    key: ["public-store-slug"],
    call: () => storeSlugOf(businessId),
  });
}

export function updateOnlineOrderStatus(
  businessId: string,
  orderId: string,
  status: "accepted" | "rejected",
): Promise<CallResult<unknown>> {
  return callProcedure(
    "update_online_order_status",
    { target_business_id: businessId, target_order_id: orderId, target_status: status },
    anyAnswer,
  );
}

export function convertOnlineOrderToSale(
  businessId: string,
  orderId: string,
  method: string,
  tendered: number,
): Promise<CallResult<{ sale_number: string; change_amount: number } | null>> {
  return callProcedure(
    "convert_online_order_to_sale",
    {
      target_business_id: businessId,
      target_order_id: orderId,
      target_payment_method: method,
      target_tendered: tendered,
    },
    convertedSaleAnswer,
  );
}

/**
 * The desktop program opens the storefront in the system browser; anywhere else (or when the
 * command fails) a new browser window opens it, told nothing about this page.
 */
export async function openPublicStore(): Promise<void> {
  try {
    await invokeHost("open_public_store");
  } catch {
    window.open(buildSettings.storefrontUrl, "_blank", "noopener,noreferrer");
  }
}

export interface StorefrontDraft {
  slug: string;
  enabled: boolean;
  /** Empty: the first open branch sells. */
  branchId: string;
}

export function storefrontSettingsOf(businessId: string): ServerRead<StorefrontSettings> {
  return serverRead({
    businessId,
    reads: ["settings"],
    key: ["storefront-settings"],
    call: () =>
      callProcedure(
        "get_storefront_settings",
        { target_business_id: businessId },
        storefrontSettingsAnswer,
      ),
  });
}

export function updateStorefrontSettings(
  businessId: string,
  draft: StorefrontDraft,
): Promise<CallResult<unknown>> {
  return callProcedure(
    "update_storefront_settings",
    {
      target_business_id: businessId,
      target_slug: draft.slug,
      target_is_enabled: draft.enabled,
      target_branch_id: draft.branchId === "" ? null : draft.branchId,
    },
    anyAnswer,
  );
}
