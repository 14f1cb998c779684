// Rules of the stock ledger as the interface sees it: movement kinds, the sign of a movement, the
// inventory search, the summary cards and the branch choice.
import { formatQuantity } from "../shared/quantity.ts";
import { searchKey } from "./productRules.ts";

export const movementKinds = [
  { code: "manual_in", label: "Entrada manual", entry: true },
  { code: "purchase", label: "Recepción de compra", entry: true },
  { code: "return_in", label: "Devolución recibida", entry: true },
  { code: "manual_out", label: "Salida manual", entry: false },
  { code: "loss", label: "Pérdida", entry: false },
  { code: "damage", label: "Producto dañado", entry: false },
  { code: "expiration", label: "Vencimiento", entry: false },
  { code: "internal_use", label: "Consumo interno", entry: false },
  { code: "return_out", label: "Devolución a proveedor", entry: false },
] as const;

export type MovementKind = (typeof movementKinds)[number]["code"];

export function isMovementKind(code: string): code is MovementKind {
  return movementKinds.some((kind) => kind.code === code);
}

/** Only the three entry kinds add stock; any other code, known or not, takes it away. */
export function isEntryKind(code: string): boolean {
  return movementKinds.some((kind) => kind.code === code && kind.entry);
}

/** Kinds other operations record; they are listed in the histories but never offered in the form. */
const operationKinds = [
  { code: "sale", label: "Venta" },
  { code: "sale_cancellation", label: "Anulación de venta" },
  { code: "transfer_out", label: "Traspaso enviado" },
  { code: "transfer_in", label: "Traspaso recibido" },
] as const;

/** A code nobody here knows still shows, as it came, rather than an empty cell. */
export function movementLabel(code: string): string {
  return [...movementKinds, ...operationKinds].find((kind) => kind.code === code)?.label ?? code;
}

/** The change sent for a kind and a typed quantity; refuses anything but a finite number above 0. */
export function signed_delta(kind: string, quantity: number): number {
  if (!Number.isFinite(quantity) || quantity <= 0) throw new RangeError("INVALID_QUANTITY");
  return isEntryKind(kind) ? quantity : -quantity;
}

/** "+2,5" for what came in, "-2,5" for what went out. */
export function signedQuantityText(delta: number): string {
  const text = formatQuantity(delta, "");
  return delta > 0 ? `+${text}` : text;
}

export interface SearchableStock {
  product_name: string;
  internal_code: string;
}

/** Name and code are searched as one text joined by a space: "grado 1 arr" finds "Arroz Grado 1", ARR-10. */
export function stockMatches(row: SearchableStock, search: string): boolean {
  const key = searchKey(search);
  if (key === "") return true;
  return `${row.product_name} ${row.internal_code}`.toLocaleLowerCase("es-CL").includes(key);
}

export function filterStock<T extends SearchableStock>(rows: readonly T[], search: string): T[] {
  return rows.filter((row) => stockMatches(row, search));
}

export type StockState = "out" | "low" | "normal";

/** Out of stock wins over low stock when the backend sets both. */
export function stockState(row: { is_out_of_stock: boolean; is_low_stock: boolean }): StockState {
  if (row.is_out_of_stock) return "out";
  if (row.is_low_stock) return "low";
  return "normal";
}

export interface StockSummary {
  value: number;
  products: number;
  low: number;
}

/**
 * The cards count every row of the branch, whatever the search. Values are added in thousandths of a
 * peso so a long list of fractional values does not drift.
 */
export function stockSummary(
  rows: readonly { inventory_value: number; is_low_stock: boolean }[],
): StockSummary {
  let thousandths = 0;
  let low = 0;
  for (const row of rows) {
    thousandths += Math.round(row.inventory_value * 1000);
    if (row.is_low_stock) low += 1;
  }
  return { value: thousandths / 1000, products: rows.length, low };
}
