// The arithmetic and decisions of online sales, without screens: the storefront's cart, the order
// statuses, the texts of refusals and the pending-order watcher's counting.
import { computeSaleTotals, roundToCents } from "../pos/index.ts";
import { refusalText } from "../shared/errors.ts";
import type { CallError } from "../shared/backend.ts";

export interface CatalogProduct {
  id: string;
  code: string;
  name: string;
  stock: number;
  price: number;
}

/** Product id → whole quantity of at least 1, in the order products were first put in. */
export type Cart = ReadonlyMap<string, number>;

/**
 * The quantity asked for, kept between 0 and the whole units in stock (orders are of whole units,
 * so 2,5 kg allows 2); 0 takes the product out. An entry already there keeps its place; a product
 * put in again after leaving goes last.
 */
export function setCartQuantity(cart: Cart, product: CatalogProduct, requested: number): Cart {
  const quantity = Math.max(0, Math.min(Math.floor(product.stock), requested));
  const next = new Map(cart);
  if (quantity <= 0) next.delete(product.id);
  else next.set(product.id, quantity);
  return next;
}

export function quantityIn(cart: Cart, productId: string): number {
  return cart.get(productId) ?? 0;
}

/** The cart lines whose products are in the loaded catalogue, in cart order. */
export function cartLines<P extends CatalogProduct>(
  cart: Cart,
  products: readonly P[],
): { product: P; quantity: number }[] {
  const byId = new Map(products.map((product) => [product.id, product]));
  const lines: { product: P; quantity: number }[] = [];
  for (const [id, quantity] of cart) {
    const product = byId.get(id);
    if (product) lines.push({ product, quantity });
  }
  return lines;
}

/** How the business's catalogue prices stand to VAT, as the store answers it. */
export interface StorePricing {
  vatRate: number;
  pricesIncludeVat: boolean;
}

/** The unit price the customer pays: the catalogue price, with VAT added when it excludes it. */
export function customerPrice(price: number, pricing: StorePricing): number {
  return pricing.pricesIncludeVat ? price : roundToCents(price * (1 + pricing.vatRate / 100));
}

/**
 * What the customer will pay for the cart: the catalogue prices summed and totalled as the backend
 * totals the order (VAT added on the sum when prices exclude it), so the button and the
 * confirmation show the same amount.
 */
export function cartTotal(
  cart: Cart,
  products: readonly CatalogProduct[],
  pricing: StorePricing,
): number {
  const sum = cartLines(cart, products).reduce(
    (total, line) => total + line.product.price * line.quantity,
    0,
  );
  return computeSaleTotals(sum, 0, pricing.vatRate, pricing.pricesIncludeVat).total;
}

/** Name and code, lower-cased, contain the search; an empty search lists everything. */
export function matchingProducts<P extends CatalogProduct>(
  products: readonly P[],
  search: string,
): P[] {
  const wanted = search.toLowerCase();
  if (wanted === "") return [...products];
  return products.filter((product) =>
    `${product.name} ${product.code}`.toLowerCase().includes(wanted),
  );
}

export const storeUnavailableText = "Esta tienda no está disponible.";
export const orderRateLimitText =
  "Has enviado varios pedidos. Espera una hora e inténtalo nuevamente.";
export const orderFailedText =
  "No fue posible enviar el pedido. Revisa los datos o el stock disponible.";

export function orderFailureText(error: CallError): string {
  return refusalText(error, [["RATE_LIMIT", orderRateLimitText]], orderFailedText);
}

export interface OrderForm {
  name: string;
  phone: string;
  email: string;
  address: string;
  notes: string;
}

export const emptyOrderForm: OrderForm = { name: "", phone: "", email: "", address: "", notes: "" };

/** The form's texts exactly as typed; the lines in cart order. */
export function publicOrderArguments(
  slug: string,
  requestId: string,
  form: OrderForm,
  cart: Cart,
): Record<string, unknown> {
  return {
    target_slug: slug,
    target_request_id: requestId,
    target_customer_name: form.name,
    target_customer_phone: form.phone,
    target_customer_email: form.email,
    target_delivery_address: form.address,
    target_notes: form.notes,
    target_items: [...cart].map(([productId, quantity]) => ({ productId, quantity })),
  };
}

// ---- Orders ----

export interface StatusLook {
  label: string;
  background: string | null;
  color: string | null;
}

const statusLooks: Record<string, StatusLook> = {
  pending: { label: "Pendiente", background: "#fff0cd", color: "#815b0b" },
  accepted: { label: "Aceptado", background: "#dff1e9", color: "#0d6b52" },
  rejected: { label: "Rechazado", background: "#f8e1df", color: "#9a312a" },
  completed: { label: "Completado", background: "#e6ece9", color: "#53645e" },
  cancelled: { label: "Cancelado", background: "#f8e1df", color: "#9a312a" },
};

/** A status outside the known ones shows as its code, without colours. */
export function statusLook(status: string): StatusLook {
  return statusLooks[status] ?? { label: status, background: null, color: null };
}

export interface OrderActions {
  decide: boolean;
  convert: boolean;
  receipt: boolean;
}

/** Deciding and converting need `sales.create`; the receipt only a linked sale. */
export function orderActions(
  order: { status: string; sale_id: string | null },
  canSell: boolean,
): OrderActions {
  return {
    decide: canSell && order.status === "pending",
    convert: canSell && order.status === "accepted",
    receipt: order.sale_id !== null,
  };
}

export const conversionFailedText = "No fue posible registrar la venta.";

export function conversionFailureText(error: CallError): string {
  return refusalText(
    error,
    [
      ["INSUFFICIENT_STOCK", "No hay stock suficiente para completar este pedido."],
      [
        "PAYMENT_TOTAL_MISMATCH",
        "El precio actual cambió respecto del pedido. Revisa los productos.",
      ],
      ["INVALID_PAYMENT", "El dinero recibido no cubre el total."],
    ],
    conversionFailedText,
  );
}

/** An empty "Dinero recibido" counts as the order's total. */
export function tenderedAmount(typed: string, total: number): number {
  return typed.trim() === "" ? total : Number(typed);
}

/** What saving the storefront settings says in the settings screen's message area. */
export function storefrontSaveText(error: CallError | null): string {
  if (error === null) return "Tienda en línea guardada.";
  return refusalText(
    error,
    [
      ["STORE_SLUG_TAKEN", "Esa dirección de tienda ya la usa otro negocio."],
      ["INVALID_SLUG", "La dirección de la tienda admite letras sin tilde, números y guiones."],
    ],
    "No fue posible guardar la tienda en línea.",
  );
}

// ---- The pending-order watcher ----

export const orderSoundKey = "tendalia-order-sound";
export const watcherPeriodMs = 25_000;
export const ordersUpdatedEvent = "online-orders-updated";

/** The sound is on unless the stored value is exactly "off". */
export function soundOnFrom(stored: unknown): boolean {
  return stored !== "off";
}

export interface WatcherCounts {
  pending: number;
  notice: number;
  /** Null until the first successful poll, which never announces. */
  lastKnown: number | null;
}

export const freshWatcher: WatcherCounts = { pending: 0, notice: 0, lastKnown: null };

/**
 * After a successful poll: a rise over the last known count replaces the notice with the
 * difference and asks for the chime; a fall or the first poll only updates the counts.
 */
export function afterPoll(
  counts: WatcherCounts,
  newCount: number,
): { counts: WatcherCounts; chime: boolean } {
  const rose = counts.lastKnown !== null && newCount > counts.lastKnown;
  return {
    counts: {
      pending: newCount,
      notice: rose ? newCount - (counts.lastKnown ?? 0) : counts.notice,
      lastKnown: newCount,
    },
    chime: rose,
  };
}

export function noticeTitle(count: number): string {
  return count === 1 ? "Nuevo pedido online" : `${count} pedidos nuevos`;
}

/**
 * Between failed polls the watcher waits longer each time, up to five periods, so a backend that
 * is down is not asked every 25 seconds by every open program; one success brings the period back.
 */
export function nextPollDelay(consecutiveFailures: number): number {
  return watcherPeriodMs * Math.min(5, 2 ** Math.max(0, consecutiveFailures));
}
