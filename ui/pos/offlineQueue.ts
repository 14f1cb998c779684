// Sales made without a connection, the ones the server refused for good and set aside for review,
// and the lists the point of sale needs to open without a connection. All of it lives in the local
// store, shared by every business and user of this machine; only the branch's catalogue, too large
// for it, lives in the large store (IndexedDB).
import * as v from "valibot";
import type { Branch } from "../session/index.ts";
import type { CallError } from "../shared/backend.ts";
import { localDate } from "../shared/dates.ts";
import { readLarge, writeLarge } from "../shared/largeStore.ts";
import { readStored, removeStored, writeStored } from "../shared/localStore.ts";
import type { PosProduct } from "./posRules.ts";
import type { ScaleLabelSettings } from "./scaleLabel.ts";
import { isPaymentMethod, type PaymentMethod } from "./saleMath.ts";

export const pendingSalesKey = "tendalia:pending-sales";
export const reviewSalesKey = "tendalia:review-sales";
export const queueChangeEvent = "offline-queue-change";

export function posCacheKey(businessId: string, branchId: string): string {
  return `tendalia:pos-cache:${businessId}:${branchId}`;
}

export function branchesKey(businessId: string): string {
  return `tendalia:branches:${businessId}`;
}

export function scaleLabelsKey(businessId: string): string {
  return `tendalia:scale-labels:${businessId}`;
}

const finiteNumber = v.pipe(v.number(), v.finite());

const pendingSaleRecord = v.object({
  id: v.string(),
  businessId: v.string(),
  branchId: v.string(),
  customerId: v.nullable(v.string()),
  items: v.array(
    v.object({
      product_id: v.string(),
      quantity: finiteNumber,
      // The price the cart charged; records queued by older versions lack it.
      unit_price: v.optional(finiteNumber),
    }),
  ),
  discountAmount: finiteNumber,
  payments: v.array(
    v.object({
      method: v.custom<PaymentMethod>(
        (value) => typeof value === "string" && isPaymentMethod(value),
      ),
      amount: finiteNumber,
      tendered: finiteNumber,
    }),
  ),
  notes: v.string(),
  createdAt: v.string(),
  /** The tax document to issue once recorded; absent where the business issues none. */
  documentType: v.optional(v.picklist([39, 33])),
});

export type PendingSale = v.InferOutput<typeof pendingSaleRecord>;

const reviewRecord = v.object({
  sale: pendingSaleRecord,
  /** The server's refusal, as it answered. */
  reason: v.string(),
  setAsideAt: v.string(),
});

export type ReviewEntry = v.InferOutput<typeof reviewRecord>;

/**
 * The readable records of a stored list, oldest first. A value that is not a list counts as empty;
 * inside a list, a record that cannot be read is passed over rather than costing the ones beside it.
 */
function readList<S extends v.GenericSchema>(key: string, record: S): v.InferOutput<S>[] {
  const stored = readStored(key);
  if (!Array.isArray(stored)) return [];
  const readable: v.InferOutput<S>[] = [];
  for (const item of stored) {
    const parsed = v.safeParse(record, item);
    if (parsed.success) readable.push(parsed.output);
  }
  return readable;
}

function writeList(key: string, records: readonly unknown[]): boolean {
  const written = writeStored(key, records);
  window.dispatchEvent(new Event(queueChangeEvent));
  return written;
}

export function readQueue(): PendingSale[] {
  return readList(pendingSalesKey, pendingSaleRecord);
}

/** Answers false when the store refused it, so the screen never claims a sale it did not keep. */
export function enqueueSale(sale: PendingSale): boolean {
  return writeList(pendingSalesKey, [...readQueue(), sale]);
}

/** Reads the queue again so that sales queued while a replay waited stay in it. */
export function removeFromQueue(id: string): void {
  writeList(
    pendingSalesKey,
    readQueue().filter((sale) => sale.id !== id),
  );
}

/**
 * The queued sales of one branch as its history lists them, newest first (the queue keeps the order
 * they were made in, which is the order they will be numbered in). With a day, only the ones made
 * on that day of this machine's calendar.
 */
export function queuedForBranch(
  queue: readonly PendingSale[],
  businessId: string,
  branchId: string,
  soldOn: string | null = null,
): PendingSale[] {
  const kept = queue.filter(
    (sale) =>
      sale.businessId === businessId &&
      sale.branchId === branchId &&
      (soldOn === null || localDate(new Date(sale.createdAt)) === soldOn),
  );
  return kept.reverse();
}

/** The method that carries most of the amount, the first on a tie: the one the server will list. */
export function mainPaymentMethod(payments: PendingSale["payments"]): PaymentMethod | null {
  let main: PendingSale["payments"][number] | undefined;
  for (const line of payments) {
    if (main === undefined || line.amount > main.amount) main = line;
  }
  return main?.method ?? null;
}

export function readReview(): ReviewEntry[] {
  return readList(reviewSalesKey, reviewRecord);
}

/** Out of the queue and into the review list, with the server's reason; one step, so none is lost. */
export function setAside(sale: PendingSale, reason: string, now: Date = new Date()): void {
  const entry: ReviewEntry = { sale, reason, setAsideAt: now.toISOString() };
  writeList(reviewSalesKey, [...readReview().filter((kept) => kept.sale.id !== sale.id), entry]);
  removeFromQueue(sale.id);
}

/** Back to the end of the queue, for the next replay to send with its own operation id. */
export function returnToQueue(id: string): void {
  const entry = readReview().find((kept) => kept.sale.id === id);
  if (!entry) return;
  if (!readQueue().some((sale) => sale.id === id)) enqueueSale(entry.sale);
  forgetReviewed(id);
}

/** Only after the server has kept the discarded record and the reason. */
export function forgetReviewed(id: string): void {
  writeList(
    reviewSalesKey,
    readReview().filter((kept) => kept.sale.id !== id),
  );
}

/**
 * A refusal that sending again can never turn into a sale: the server understood the request and
 * said no (a product of another business, payments that do not add up). An expired session (401),
 * a timeout (408), a rate limit (429), a server failure (5xx) or no answer at all may pass later.
 */
export function isLastingRefusal(error: CallError): boolean {
  const { status } = error;
  if (status < 400 || status >= 500) return false;
  return status !== 401 && status !== 408 && status !== 429 && error.message.trim() !== "";
}

export type SendOutcome = { sent: true } | { sent: false; lastingReason: string | null };

export interface ReplayOutcome {
  sent: number;
  setAside: number;
}

/**
 * Sends the queue oldest first. A record the server refused for good is set aside with its reason
 * and the rest go on; anything else that fails stops the replay and keeps that record and every one
 * after it, in order, for the next one.
 */
export async function replayQueue(
  send: (sale: PendingSale) => Promise<SendOutcome>,
): Promise<ReplayOutcome> {
  const outcome: ReplayOutcome = { sent: 0, setAside: 0 };
  for (const sale of readQueue()) {
    const answer = await send(sale);
    if (answer.sent) {
      removeFromQueue(sale.id);
      outcome.sent += 1;
    } else if (answer.lastingReason !== null) {
      setAside(sale, answer.lastingReason);
      outcome.setAside += 1;
    } else {
      break;
    }
  }
  return outcome;
}

const posProductRecord = v.object({
  product_id: v.string(),
  product_name: v.string(),
  internal_code: v.string(),
  quantity: finiteNumber,
  unit_code: v.string(),
  sale_price: finiteNumber,
  barcode: v.nullable(v.string()),
});

const posCacheEntry = v.object({ savedAt: v.string(), data: v.array(posProductRecord) });

const savedBranches = v.array(v.object({ id: v.string(), name: v.string() }));

/**
 * Saving and reading the catalogue run one after another, so a copy moved out of the local store
 * can never land on top of a newer one saved meanwhile.
 */
let catalogWork: Promise<unknown> = Promise.resolve();

function inTurn<T>(work: () => Promise<T>): Promise<T> {
  const done = catalogWork.then(work);
  catalogWork = done.catch(() => undefined);
  return done;
}

/**
 * A large branch's list runs to megabytes, more than the local store holds: it goes to the large
 * store, and to the local store only where the large one is unavailable (a small shop's list fits
 * there). Answers false when neither kept it.
 */
export function savePosProducts(
  businessId: string,
  branchId: string,
  products: readonly PosProduct[],
  now: Date = new Date(),
): Promise<boolean> {
  const key = posCacheKey(businessId, branchId);
  const entry = { savedAt: now.toISOString(), data: products };
  return inTurn(async () => {
    if (!(await writeLarge(key, entry))) return writeStored(key, entry);
    // An older copy left in the local store would be read instead of this one.
    removeStored(key);
    return true;
  });
}

/**
 * The saved list of the branch. A copy in the local store (kept there by an older version, or when
 * the large store failed) is moved to the large store the first time it is read.
 */
export function readPosProducts(
  businessId: string,
  branchId: string,
): Promise<{ data: PosProduct[]; savedAt: number } | null> {
  const key = posCacheKey(businessId, branchId);
  return inTurn(async () => {
    const old = readStored(key);
    if (old !== null && (await writeLarge(key, old))) removeStored(key);
    const parsed = v.safeParse(posCacheEntry, old ?? (await readLarge(key)));
    if (!parsed.success) return null;
    const savedAt = Date.parse(parsed.output.savedAt);
    return { data: parsed.output.data, savedAt: Number.isFinite(savedAt) ? savedAt : 0 };
  });
}

export function saveBranches(businessId: string, branches: readonly Branch[]): void {
  writeStored(branchesKey(businessId), branches);
}

export function readBranches(businessId: string): Branch[] | null {
  const parsed = v.safeParse(savedBranches, readStored(branchesKey(businessId)));
  return parsed.success ? parsed.output : null;
}

const savedScaleLabels = v.object({
  prefixes: v.array(v.string()),
  codeLength: v.pipe(v.number(), v.integer()),
  value: v.picklist(["weight", "price"]),
});

export function saveScaleLabels(businessId: string, settings: ScaleLabelSettings): void {
  writeStored(scaleLabelsKey(businessId), settings);
}

export function readScaleLabels(businessId: string): ScaleLabelSettings | null {
  const parsed = v.safeParse(savedScaleLabels, readStored(scaleLabelsKey(businessId)));
  return parsed.success ? parsed.output : null;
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

function plural(count: number, word: string): string {
  return count === 1 ? word : `${word}s`;
}

/** "1 venta pendiente", "3 ventas pendientes". */
export function pendingCountLine(count: number): string {
  return `${count} ${plural(count, "venta")} ${plural(count, "pendiente")}`;
}

/** "1 venta requiere revisión", "2 ventas requieren revisión". */
export function reviewCountLine(count: number): string {
  return `${count} ${plural(count, "venta")} ${count === 1 ? "requiere" : "requieren"} revisión`;
}

/** "3 ventas pendientes sincronizadas.", with the ones set aside said after it. */
export function syncedMessage(outcome: ReplayOutcome): string | null {
  const parts: string[] = [];
  if (outcome.sent > 0) {
    parts.push(`${pendingCountLine(outcome.sent)} ${plural(outcome.sent, "sincronizada")}.`);
  }
  if (outcome.setAside > 0) parts.push(`${reviewCountLine(outcome.setAside)}.`);
  return parts.length === 0 ? null : parts.join(" ");
}
