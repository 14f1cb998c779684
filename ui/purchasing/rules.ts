import type { CallError } from "../shared/backend.ts";

// The purchases screen's rules without React: state labels, the summary, the order lines of the
// form and the reception a dialog sends.

export interface OrderStatusView {
  label: string;
  tone: "completed" | "partial" | "plain";
}

/** Any code the screen does not know reads "Anulada", as the list has no other word for it. */
export function statusView(status: string): OrderStatusView {
  if (status === "pending") return { label: "Pendiente", tone: "plain" };
  if (status === "partial") return { label: "Parcial", tone: "partial" };
  if (status === "completed") return { label: "Completada", tone: "completed" };
  return { label: "Anulada", tone: "plain" };
}

/** "Recibir" is offered unless everything arrived or the order was cancelled. */
export function canReceive(status: string): boolean {
  return status !== "completed" && status !== "cancelled";
}

/** One line of the new order form, as typed (numbers stay text until sent). */
export interface DraftLine {
  key: number;
  productId: string;
  quantity: string;
  unitCost: string;
}

let lineKeys = 0;

export function emptyLine(): DraftLine {
  lineKeys += 1;
  return { key: lineKeys, productId: "", quantity: "1", unitCost: "0" };
}

/**
 * Choosing a product takes its purchase price as the line's cost (0 when it has none); a product
 * that is not among the loaded ones leaves the cost as it was.
 */
export function withProduct(
  line: DraftLine,
  productId: string,
  products: readonly { id: string; purchase_price: number }[],
): DraftLine {
  const product = products.find((candidate) => candidate.id === productId);
  if (product === undefined) return { ...line, productId };
  return { ...line, productId, unitCost: String(product.purchase_price || 0) };
}

export interface OrderLineArgument {
  product_id: string;
  quantity: number;
  unit_cost: number;
}

/** The lines as sent, in the order of the form; the form's own rules already checked them. */
export function orderLines(lines: readonly DraftLine[]): OrderLineArgument[] {
  return lines.map((line) => ({
    product_id: line.productId,
    quantity: Number(line.quantity),
    unit_cost: Number(line.unitCost),
  }));
}

/** What is still missing of a line, exact to the thousandth (1 − 0.7 is 0.3, not 0.30000000000000004). */
export function remainingOf(item: { quantity_ordered: number; quantity_received: number }): number {
  const thousandths =
    Math.round(item.quantity_ordered * 1000) - Math.round(item.quantity_received * 1000);
  return Math.max(thousandths, 0) / 1000;
}

export interface ReceptionLine {
  item_id: string;
  quantity: number;
}

/** One line for each item receiving more than 0, in the order of the items; all zeros send none. */
export function receptionLines(
  rows: readonly { itemId: string; quantity: string }[],
): ReceptionLine[] {
  return rows
    .map((row) => ({ item_id: row.itemId, quantity: Number(row.quantity) }))
    .filter((line) => Number.isFinite(line.quantity) && line.quantity > 0);
}

/** What a reception of all zeros says instead of being sent. */
export const nothingReceivedText =
  "No se registró nada: todas las cantidades a recibir están en 0.";

/** A line the server refused, by its place in the form (1 for the first), and why. */
const refusedLine =
  /(INVALID_PRODUCT|INVALID_INPUT|QUANTITY_TOO_LARGE|AMOUNT_TOO_LARGE): línea (\d+)/;

/**
 * The sentence of a refused order. A refusal about one line names it by its place and its product,
 * as the form shows them; anything else gets the screen's general sentence.
 */
export function orderFailureText(
  error: CallError | null,
  lines: readonly DraftLine[],
  products: readonly { id: string; name: string }[],
): string {
  const found = refusedLine.exec(error?.message ?? "");
  if (found === null) return "No fue posible crear la orden.";
  const place = Number(found[2]);
  const productId = lines[place - 1]?.productId;
  const name = products.find((product) => product.id === productId)?.name;
  const which = name === undefined ? `la línea ${place}` : `la línea ${place} (${name})`;
  if (found[1] === "INVALID_PRODUCT") {
    return `No fue posible crear la orden: ${which} tiene un producto inactivo o que ya no existe.`;
  }
  return `No fue posible crear la orden: revisa la cantidad y el costo de ${which}.`;
}
