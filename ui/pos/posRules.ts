// The point of sale's product list: stock rows of the branch with the business's prices, the search
// over it on every keystroke, and the lookup of a scanned or typed code.
import type { InventoryRow, ProductListRow } from "../catalog/index.ts";
import { refusalText } from "../shared/errors.ts";

export interface PosProduct extends InventoryRow {
  sale_price: number;
  barcode: string | null;
}

export function mergeProducts(
  stock: readonly InventoryRow[],
  products: readonly ProductListRow[],
): PosProduct[] {
  const byId = new Map(products.map((product) => [product.id, product]));
  return stock.map((row) => {
    const product = byId.get(row.product_id);
    return { ...row, sale_price: product?.sale_price ?? 0, barcode: product?.barcode ?? null };
  });
}

/** Name and code in lower case, made once per list so the filter on each keystroke only compares. */
export function searchKeys(products: readonly PosProduct[]): string[] {
  return products.map((product) =>
    `${product.product_name} ${product.internal_code}`.toLowerCase(),
  );
}

/** Only products with stock; accents count, letter case does not; the barcode is not searched. */
export function filterProducts(
  products: readonly PosProduct[],
  keys: readonly string[],
  search: string,
): PosProduct[] {
  const needle = search.toLowerCase();
  const offered: PosProduct[] = [];
  products.forEach((product, index) => {
    if (product.quantity > 0 && (keys[index] ?? "").includes(needle)) offered.push(product);
  });
  return offered;
}

/** The barcode must match exactly; the business's own code is matched without regard to case. */
export function findByCode(products: readonly PosProduct[], code: string): PosProduct | null {
  // Products stored without a barcode carry an empty one, which an empty code must not match.
  if (code === "") return null;
  const lower = code.toLowerCase();
  return (
    products.find(
      (product) => product.barcode === code || product.internal_code.toLowerCase() === lower,
    ) ?? null
  );
}

export function customerOptionLabel(customer: { name: string; rut: string | null }): string {
  return customer.rut ? `${customer.name} · ${customer.rut}` : customer.name;
}

/** Quantities travel as decimals but are counted in thousandths, so 1 − 0.9 leaves exactly 0.1. */
export function toThousandths(quantity: number): number {
  return Math.round(quantity * 1000);
}

/** What is left to return of a sold line; never below zero, whatever earlier returns recorded. */
export function stillReturnable(item: {
  quantity_sold: number;
  quantity_returned: number;
}): number {
  return (
    Math.max(0, toThousandths(item.quantity_sold) - toThousandths(item.quantity_returned)) / 1000
  );
}

const saleRefusals = [
  ["INSUFFICIENT_STOCK", "Stock insuficiente."],
  [
    "DISCOUNT_NOT_AUTHORIZED",
    "Los descuentos mayores al 10% requieren autorización de administrador.",
  ],
  ["PAYMENT_TOTAL_MISMATCH", "Los pagos no coinciden con el total."],
] as const;

/**
 * Why the server refused a queued sale, in words for the seller: the sale's own sentence for the
 * refusals the point of sale knows, else the server's explanation without its code word.
 */
export function refusalReason(message: string): string {
  const known = refusalText(message, saleRefusals, "");
  if (known !== "") return known;
  const detail = message.replace(/^[A-Z][A-Z0-9_]*:\s*/, "").trim();
  if (detail === "" || /^[A-Z][A-Z0-9_]*$/.test(detail)) return "El servidor rechazó la venta.";
  return `${detail.charAt(0).toLocaleUpperCase("es-CL")}${detail.slice(1)}`;
}

/** Letters, digits, punctuation and symbols: blanks and invisible marks do not make a note. */
const visibleCharacter = /[\p{L}\p{N}\p{P}\p{S}]/u;

export const discardNoteMinimum = 3;

/** Whether a discard note says something: at least three characters a person can see. */
export function isDiscardNote(note: string): boolean {
  let visible = 0;
  for (const character of note) {
    if (visibleCharacter.test(character)) visible += 1;
  }
  return visible >= discardNoteMinimum;
}
