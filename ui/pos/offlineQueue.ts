// Sales made without a connection, and the lists the point of sale needs to open without one. All of
// it lives in the local store, shared by every business and user of this machine.
import { decodeInventoryRows } from "../catalog/index.ts";
import type { Branch } from "../session/index.ts";
import { decodeRows, isRecord, readNumber, readText, type JsonRecord } from "../shared/decode.ts";
import { readStored, writeStored } from "../shared/localStore.ts";
import type { PosProduct } from "./posRules.ts";
import { isPaymentMethod, type PaymentLine } from "./saleMath.ts";

export const pendingSalesKey = "tendalia:pending-sales";
export const queueChangeEvent = "offline-queue-change";

export function posCacheKey(businessId: string, branchId: string): string {
  return `tendalia:pos-cache:${businessId}:${branchId}`;
}

export function branchesKey(businessId: string): string {
  return `tendalia:branches:${businessId}`;
}

export interface PendingSale {
  id: string;
  businessId: string;
  branchId: string;
  customerId: string | null;
  items: { product_id: string; quantity: number }[];
  discountAmount: number;
  payments: PaymentLine[];
  notes: string;
  createdAt: string;
}

function decodePayment(row: JsonRecord): PaymentLine | null {
  const method = readText(row, "method");
  const amount = readNumber(row, "amount");
  const tendered = readNumber(row, "tendered");
  if (method === null || !isPaymentMethod(method) || amount === null || tendered === null) {
    return null;
  }
  return { method, amount, tendered };
}

function decodePendingSale(row: JsonRecord): PendingSale | null {
  const id = readText(row, "id");
  const businessId = readText(row, "businessId");
  const branchId = readText(row, "branchId");
  const customerId = row.customerId === null ? null : readText(row, "customerId");
  const items = decodeRows(row.items, (item) => {
    const product_id = readText(item, "product_id");
    const quantity = readNumber(item, "quantity");
    return product_id !== null && quantity !== null ? { product_id, quantity } : null;
  });
  const discountAmount = readNumber(row, "discountAmount");
  const payments = decodeRows(row.payments, decodePayment);
  const notes = readText(row, "notes");
  const createdAt = readText(row, "createdAt");
  if (
    id === null ||
    businessId === null ||
    branchId === null ||
    (customerId === null && row.customerId !== null) ||
    items === null ||
    discountAmount === null ||
    payments === null ||
    notes === null ||
    createdAt === null
  ) {
    return null;
  }
  return {
    id,
    businessId,
    branchId,
    customerId,
    items,
    discountAmount,
    payments,
    notes,
    createdAt,
  };
}

/**
 * Oldest first. A value that is not a list counts as an empty queue; inside a list, a record that
 * cannot be read is passed over rather than costing the readable sales beside it.
 */
export function readQueue(): PendingSale[] {
  const stored = readStored(pendingSalesKey);
  if (!Array.isArray(stored)) return [];
  const queue: PendingSale[] = [];
  for (const item of stored) {
    const sale = isRecord(item) ? decodePendingSale(item) : null;
    if (sale) queue.push(sale);
  }
  return queue;
}

function writeQueue(queue: readonly PendingSale[]): boolean {
  const written = writeStored(pendingSalesKey, queue);
  window.dispatchEvent(new Event(queueChangeEvent));
  return written;
}

/** Answers false when the store refused it, so the screen never claims a sale it did not keep. */
export function enqueueSale(sale: PendingSale): boolean {
  return writeQueue([...readQueue(), sale]);
}

/** Reads the queue again so that sales queued while a replay waited stay in it. */
export function removeFromQueue(id: string): void {
  writeQueue(readQueue().filter((sale) => sale.id !== id));
}

export function savePosProducts(
  businessId: string,
  branchId: string,
  products: readonly PosProduct[],
  now: Date = new Date(),
): void {
  writeStored(posCacheKey(businessId, branchId), { savedAt: now.toISOString(), data: products });
}

export function readPosProducts(businessId: string, branchId: string): PosProduct[] | null {
  const stored = readStored(posCacheKey(businessId, branchId));
  if (!isRecord(stored)) return null;
  const stock = decodeInventoryRows(stored.data);
  if (!stock || !Array.isArray(stored.data)) return null;
  const products: PosProduct[] = [];
  for (const [index, row] of stock.entries()) {
    const raw: unknown = stored.data[index];
    if (!isRecord(raw)) return null;
    const sale_price = readNumber(raw, "sale_price");
    if (sale_price === null) return null;
    products.push({ ...row, sale_price, barcode: readText(raw, "barcode") });
  }
  return products;
}

export function saveBranches(businessId: string, branches: readonly Branch[]): void {
  writeStored(branchesKey(businessId), branches);
}

export function readBranches(businessId: string): Branch[] | null {
  return decodeRows(readStored(branchesKey(businessId)), (row) => {
    const id = readText(row, "id");
    const name = readText(row, "name");
    return id !== null && name !== null ? { id, name } : null;
  });
}

/** What an offline sale leaves on the shelf, until the next online load tells the truth. */
export function lowerStock(
  products: readonly PosProduct[],
  items: readonly { product_id: string; quantity: number }[],
): PosProduct[] {
  const sold = new Map<string, number>();
  for (const item of items) {
    sold.set(item.product_id, (sold.get(item.product_id) ?? 0) + item.quantity);
  }
  return products.map((product) => {
    const quantity = sold.get(product.product_id);
    return quantity === undefined ? product : { ...product, quantity: product.quantity - quantity };
  });
}

/**
 * Sends the queue oldest first and stops at the first failure, so sales reach the server in the order
 * they were made and a refused one holds back the rest. Answers how many were sent.
 */
export async function replayQueue(send: (sale: PendingSale) => Promise<boolean>): Promise<number> {
  let sent = 0;
  for (const sale of readQueue()) {
    if (!(await send(sale))) break;
    removeFromQueue(sale.id);
    sent += 1;
  }
  return sent;
}

function plural(count: number, word: string): string {
  return count === 1 ? word : `${word}s`;
}

/** "1 venta pendiente", "3 ventas pendientes". */
export function pendingCountLine(count: number): string {
  return `${count} ${plural(count, "venta")} ${plural(count, "pendiente")}`;
}

/** "1 venta pendiente sincronizada.", "3 ventas pendientes sincronizadas." */
export function syncedMessage(count: number): string {
  return `${pendingCountLine(count)} ${plural(count, "sincronizada")}.`;
}
