// The point of sale's product list: the branch's catalogue as the server sends it (columns), the
// search over it on every keystroke and the lookup of a scanned or typed code. A branch may hold a
// hundred thousand products: the search runs over one prepared text and stops once a screenful is
// found, and codes are looked up in a table, so neither grows with the catalogue.
import { refusalText } from "../shared/errors.ts";

export interface PosProduct {
  product_id: string;
  product_name: string;
  internal_code: string;
  quantity: number;
  unit_code: string;
  sale_price: number;
  /** Empty (or null in copies saved by older versions) when the product has none. */
  barcode: string | null;
}

/** The catalogue answer: one list per field, position i of each being product i. */
export interface PosCatalogColumns {
  product_id: string[];
  product_name: string[];
  internal_code: string[];
  barcode: string[];
  sale_price: number[];
  quantity: number[];
  unit_code: string[];
}

export function productsOfCatalog(columns: PosCatalogColumns): PosProduct[] {
  const products: PosProduct[] = new Array<PosProduct>(columns.product_id.length);
  for (let i = 0; i < products.length; i += 1) {
    products[i] = {
      product_id: columns.product_id[i] ?? "",
      product_name: columns.product_name[i] ?? "",
      internal_code: columns.internal_code[i] ?? "",
      quantity: columns.quantity[i] ?? 0,
      unit_code: columns.unit_code[i] ?? "unidad",
      sale_price: columns.sale_price[i] ?? 0,
      barcode: columns.barcode[i] ?? "",
    };
  }
  return products;
}

/** How many tiles the product grid shows at once; typing narrows the rest down. */
export const shownTiles = 40;

export interface ProductIndex {
  /** Name and code of each product with stock, in lower case, one per line. */
  text: string;
  /** Where each line starts in `text`, and which product it is. */
  starts: number[];
  rows: number[];
}

/** Made once per list, so each keystroke only searches. */
export function indexProducts(products: readonly PosProduct[]): ProductIndex {
  const lines: string[] = [];
  const starts: number[] = [];
  const rows: number[] = [];
  let at = 0;
  products.forEach((product, position) => {
    if (!(product.quantity > 0)) return;
    const line = `${product.product_name} ${product.internal_code}`.toLowerCase();
    starts.push(at);
    rows.push(position);
    lines.push(line);
    at += line.length + 1;
  });
  return { text: lines.join("\n"), starts, rows };
}

/** The line of `index` that holds position `at` of its text. */
function lineAt(starts: readonly number[], at: number): number {
  let low = 0;
  let high = starts.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if ((starts[middle] ?? 0) <= at) low = middle;
    else high = middle - 1;
  }
  return low;
}

/**
 * One search and where it left the text: every line before `resumeAt` that holds the needle is in
 * `lines` (the shown ones and, when there are more, the first one not shown), so a longer needle
 * that starts with this one need only look at those lines and at the text from `resumeAt` on.
 */
export interface ProductSearch {
  index: ProductIndex;
  needle: string;
  limit: number;
  shown: PosProduct[];
  more: boolean;
  lines: number[];
  resumeAt: number;
}

/**
 * Only products with stock, in the list's order; accents count, letter case does not; the barcode is
 * not searched. At most `limit` of them, and whether there are more.
 */
export function searchProducts(
  products: readonly PosProduct[],
  index: ProductIndex,
  search: string,
  limit: number = shownTiles,
): { shown: PosProduct[]; more: boolean } {
  const { shown, more } = narrowSearch(products, index, search, null, limit);
  return { shown, more };
}

/**
 * The same search, starting from the previous keystroke's when the new text only adds to it (typing
 * on), so a search that grows reads a few lines instead of the whole catalogue again. The answer is
 * the one `searchProducts` gives; `previous` only saves work, and is ignored when it does not apply.
 */
export function narrowSearch(
  products: readonly PosProduct[],
  index: ProductIndex,
  search: string,
  previous: ProductSearch | null,
  limit: number = shownTiles,
): ProductSearch {
  const needle = search.toLowerCase();
  const result: ProductSearch = {
    index,
    needle,
    limit,
    shown: [],
    more: false,
    lines: [],
    resumeAt: index.text.length + 1,
  };
  // A line break never matches: it only separates the products.
  if (needle.includes("\n")) return result;
  const { text, starts, rows } = index;
  // Whether this was the last line wanted: the one past the limit only says there are more.
  const take = (line: number): boolean => {
    result.lines.push(line);
    if (result.shown.length === limit) {
      result.more = true;
      return true;
    }
    const product = products[rows[line] ?? -1];
    if (product) result.shown.push(product);
    return false;
  };
  let from = 0;
  if (
    previous !== null &&
    previous.index === index &&
    previous.limit === limit &&
    needle.startsWith(previous.needle)
  ) {
    for (const line of previous.lines) {
      const lineText = text.slice(starts[line] ?? 0, (starts[line + 1] ?? text.length + 1) - 1);
      if (lineText.includes(needle) && take(line)) {
        result.resumeAt = starts[line + 1] ?? text.length + 1;
        return result;
      }
    }
    from = previous.resumeAt;
  }
  while (from <= text.length) {
    const hit = text.indexOf(needle, from);
    if (hit < 0) break;
    const line = lineAt(starts, hit);
    const next = starts[line + 1];
    if (take(line)) {
      result.resumeAt = next ?? text.length + 1;
      return result;
    }
    if (next === undefined) break;
    from = next;
  }
  return result;
}

/**
 * The barcode must match exactly; the business's own code is matched without regard to case. One
 * pass that compares lengths before letters: a scan takes about a millisecond over 100,000 products,
 * and nothing has to be built for it when the list arrives.
 */
export function findByCode(products: readonly PosProduct[], code: string): PosProduct | null {
  // Products stored without a barcode carry an empty one, which an empty code must not match.
  if (code === "") return null;
  const lower = code.toLowerCase();
  return (
    products.find(
      (product) =>
        product.barcode === code ||
        (product.internal_code.length === code.length &&
          product.internal_code.toLowerCase() === lower),
    ) ?? null
  );
}

/** The list with a product found on the server: in its place if it was there, else at the end. */
export function withProduct(products: readonly PosProduct[], found: PosProduct): PosProduct[] {
  const at = products.findIndex((product) => product.product_id === found.product_id);
  if (at < 0) return [...products, found];
  const next = products.slice();
  next[at] = found;
  return next;
}

/** A sale number as typed in the history's search ("57" or "#57"); null when it is none. */
export function saleNumberOf(text: string): number | null {
  const match = /^#?\s*(\d{1,15})$/.exec(text.trim());
  if (!match?.[1]) return null;
  const number = Number(match[1]);
  return number > 0 ? number : null;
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
