import { beforeEach, describe, expect, it } from "vitest";
import {
  enqueueSale,
  isLastingRefusal,
  lowerStock,
  mainPaymentMethod,
  pendingCountLine,
  pendingSalesKey,
  posCacheKey,
  queuedForBranch,
  readPosProducts,
  readQueue,
  readReview,
  replayQueue,
  returnToQueue,
  reviewSalesKey,
  savePosProducts,
  syncedMessage,
  type PendingSale,
  type SendOutcome,
} from "./offlineQueue.ts";
import type { PosProduct } from "./posRules.ts";

function sale(id: string): PendingSale {
  return {
    id,
    businessId: "b1",
    branchId: "s1",
    customerId: null,
    items: [{ product_id: "p1", quantity: 2, unit_price: 1990 }],
    discountAmount: 0,
    payments: [{ method: "cash", amount: 3980, tendered: 5000 }],
    notes: "",
    createdAt: "2026-08-01T14:00:00.000Z",
  };
}

const product: PosProduct = {
  product_id: "p1",
  product_name: "Té verde",
  internal_code: "TE-1",
  quantity: 5,
  unit_code: "unidad",
  sale_price: 1990,
  barcode: "780123",
};

describe("offline queue", () => {
  let events = 0;
  beforeEach(() => {
    window.localStorage.clear();
    events = 0;
    window.addEventListener("offline-queue-change", () => (events += 1));
  });

  it("keeps records in order with their keys, and survives an unreadable value", () => {
    window.localStorage.setItem(pendingSalesKey, "{roto");
    expect(readQueue()).toEqual([]);
    enqueueSale(sale("a"));
    enqueueSale(sale("b"));
    expect(readQueue().map((record) => record.id)).toEqual(["a", "b"]);
    expect(
      Object.keys(JSON.parse(window.localStorage.getItem(pendingSalesKey) ?? "[]")[0]),
    ).toEqual([
      "id",
      "businessId",
      "branchId",
      "customerId",
      "items",
      "discountAmount",
      "payments",
      "notes",
      "createdAt",
    ]);
    expect(events).toBe(2);
  });

  it("reads records queued before prices travelled with them", () => {
    const { unit_price: _charged, ...older } = sale("old").items[0] ?? {
      product_id: "",
      quantity: 0,
    };
    window.localStorage.setItem(
      pendingSalesKey,
      JSON.stringify([
        { ...sale("old"), items: [older] },
        { ...sale("bad"), payments: "x" },
      ]),
    );
    expect(readQueue().map((record) => [record.id, record.items])).toEqual([
      ["old", [{ product_id: "p1", quantity: 2 }]],
    ]);
  });

  const sent: SendOutcome = { sent: true };
  const network: SendOutcome = { sent: false, lastingReason: null };
  const refused: SendOutcome = {
    sent: false,
    lastingReason: "PAYMENT_TOTAL_MISMATCH: los pagos no coinciden con el total.",
  };

  it.each([
    ["all sent", [sent, sent, sent], { sent: 3, setAside: 0 }, [], []],
    // A lasting refusal no longer holds back the sales made after it.
    ["one refused for good", [sent, refused, sent], { sent: 2, setAside: 1 }, [], ["b"]],
    // The network failing stops the replay and keeps that sale and every later one, in order.
    ["network gone", [sent, network, sent], { sent: 1, setAside: 0 }, ["b", "c"], []],
    [
      "refused, then network gone",
      [refused, network, sent],
      { sent: 0, setAside: 1 },
      ["b", "c"],
      ["a"],
    ],
  ] as const)("replay: %s", async (_case, answers, outcome, left, aside) => {
    for (const id of ["a", "b", "c"]) enqueueSale(sale(id));
    const tried: string[] = [];
    const result = await replayQueue(async (record) => {
      tried.push(record.id);
      return answers[tried.length - 1] ?? network;
    });
    expect(result).toEqual(outcome);
    expect(readQueue().map((record) => record.id)).toEqual(left);
    expect(readReview().map((entry) => entry.sale.id)).toEqual(aside);
    for (const entry of readReview()) expect(entry.reason).toBe(refused.lastingReason);
  });

  it("keeps sales queued while a replay runs, and puts a reviewed sale back at the end once", async () => {
    enqueueSale(sale("a"));
    await replayQueue(async (record) => {
      // A sale queued while the first one travels must survive its removal.
      enqueueSale(sale("d"));
      return record.id === "a" ? refused : network;
    });
    expect(readQueue().map((record) => record.id)).toEqual(["d"]);
    returnToQueue("a");
    returnToQueue("a");
    expect(readQueue().map((record) => record.id)).toEqual(["d", "a"]);
    expect(readReview()).toEqual([]);
    window.localStorage.setItem(reviewSalesKey, "{roto");
    expect(readReview()).toEqual([]);
  });

  it.each([
    [400, "PAYMENT_TOTAL_MISMATCH: los pagos no coinciden", true],
    [403, "FORBIDDEN: sin permiso sales.create", true],
    [404, "INVALID_PRODUCT: el producto ya no existe", true],
    [406, "JSON object requested, multiple (or no) rows returned", true],
    [409, "duplicate key", true],
    [400, "", false],
    [0, "FetchError: Failed to fetch", false],
    [401, "JWT expired", false],
    [408, "timeout", false],
    [429, "RATE_LIMIT", false],
    [500, "internal", false],
    [503, "unavailable", false],
  ])("status %d %j lasting: %s", (status, message, lasting) => {
    expect(isLastingRefusal({ status, message })).toBe(lasting);
  });

  it("saves the product list per business and branch and lowers it after an offline sale", async () => {
    const lowered = lowerStock([product, { ...product, product_id: "p2" }], sale("a").items);
    expect(lowered.map((row) => row.quantity)).toEqual([3, 5]);
    // This environment has no IndexedDB: the list falls back to the local store, as in a browser
    // whose large store is unavailable (the browser journeys cover the large store itself).
    expect(await savePosProducts("b1", "s1", lowered, new Date("2026-08-01T14:00:00Z"))).toBe(true);
    const stored = JSON.parse(window.localStorage.getItem(posCacheKey("b1", "s1")) ?? "{}");
    expect(stored.savedAt).toBe("2026-08-01T14:00:00.000Z");
    expect((await readPosProducts("b1", "s1"))?.data[0]).toEqual({ ...product, quantity: 3 });
    expect(await readPosProducts("b1", "other")).toBeNull();
    window.localStorage.setItem(posCacheKey("b1", "s1"), "no es json");
    expect(await readPosProducts("b1", "s1")).toBeNull();
  });

  it.each([
    [1, "1 venta pendiente", "1 venta pendiente sincronizada."],
    [3, "3 ventas pendientes", "3 ventas pendientes sincronizadas."],
  ])("texts for %d", (count, line, message) => {
    expect(pendingCountLine(count)).toBe(line);
    expect(syncedMessage({ sent: count, setAside: 0 })).toBe(message);
  });

  it.each([
    [{ sent: 2, setAside: 1 }, "2 ventas pendientes sincronizadas. 1 venta requiere revisión."],
    [{ sent: 0, setAside: 2 }, "2 ventas requieren revisión."],
    [{ sent: 0, setAside: 0 }, null],
  ])("replay message for %j", (outcome, message) => {
    expect(syncedMessage(outcome)).toBe(message);
  });

  it("lists one branch's queued sales newest first, by this machine's calendar day", () => {
    // Days of this machine's clock, whatever the day is in UTC.
    const at = (day: number, hour: number, minute: number) =>
      new Date(2026, 7, day, hour, minute).toISOString();
    const queue = [
      { ...sale("a"), createdAt: at(1, 0, 5) },
      { ...sale("b"), branchId: "s2" },
      { ...sale("c"), businessId: "b2" },
      { ...sale("d"), createdAt: at(1, 23, 59) },
      { ...sale("e"), createdAt: at(2, 0, 1) },
    ];
    const ids = (sales: PendingSale[]) => sales.map((kept) => kept.id);
    expect(ids(queuedForBranch(queue, "b1", "s1"))).toEqual(["e", "d", "a"]);
    expect(ids(queuedForBranch(queue, "b1", "s1", "2026-08-01"))).toEqual(["d", "a"]);
    expect(ids(queuedForBranch(queue, "b1", "s1", "2026-08-03"))).toEqual([]);
    expect(ids(queuedForBranch(queue, "b2", "s1"))).toEqual(["c"]);
    // The queue itself is left in the order the sales were made.
    expect(ids(queue)).toEqual(["a", "b", "c", "d", "e"]);
  });

  it.each([
    [[], null],
    [[{ method: "cash", amount: 1000, tendered: 1000 }], "cash"],
    [
      [
        { method: "cash", amount: 1000, tendered: 2000 },
        { method: "debit_card", amount: 3000, tendered: 0 },
      ],
      "debit_card",
    ],
    [
      [
        { method: "transfer", amount: 2000, tendered: 0 },
        { method: "cash", amount: 2000, tendered: 2000 },
      ],
      "transfer",
    ],
  ] as const)("the main payment method of %j is %s", (payments, method) => {
    expect(mainPaymentMethod([...payments])).toBe(method);
  });
});
