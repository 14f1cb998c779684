import { beforeEach, describe, expect, it } from "vitest";
import {
  enqueueSale,
  lowerStock,
  pendingCountLine,
  pendingSalesKey,
  posCacheKey,
  readPosProducts,
  readQueue,
  replayQueue,
  savePosProducts,
  syncedMessage,
  type PendingSale,
} from "./offlineQueue.ts";
import type { PosProduct } from "./posRules.ts";

function sale(id: string): PendingSale {
  return {
    id,
    businessId: "b1",
    branchId: "s1",
    customerId: null,
    items: [{ product_id: "p1", quantity: 2 }],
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
  minimum_stock: 1,
  is_low_stock: false,
  is_out_of_stock: false,
  inventory_value: 0,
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

  it("replays oldest first, removes what was sent and stops at the first refusal", async () => {
    for (const id of ["a", "b", "c"]) enqueueSale(sale(id));
    const sent: string[] = [];
    const count = await replayQueue(async (record) => {
      sent.push(record.id);
      // A sale queued while the first one travels must survive the removal.
      if (record.id === "a") enqueueSale(sale("d"));
      return record.id !== "b";
    });
    expect(count).toBe(1);
    expect(sent).toEqual(["a", "b"]);
    expect(readQueue().map((record) => record.id)).toEqual(["b", "c", "d"]);
  });

  it("saves the product list per business and branch and lowers it after an offline sale", () => {
    const lowered = lowerStock([product, { ...product, product_id: "p2" }], sale("a").items);
    expect(lowered.map((row) => row.quantity)).toEqual([3, 5]);
    savePosProducts("b1", "s1", lowered, new Date("2026-08-01T14:00:00Z"));
    const stored = JSON.parse(window.localStorage.getItem(posCacheKey("b1", "s1")) ?? "{}");
    expect(stored.savedAt).toBe("2026-08-01T14:00:00.000Z");
    expect(readPosProducts("b1", "s1")?.[0]).toEqual({ ...product, quantity: 3 });
    expect(readPosProducts("b1", "other")).toBeNull();
    window.localStorage.setItem(posCacheKey("b1", "s1"), "no es json");
    expect(readPosProducts("b1", "s1")).toBeNull();
  });

  it.each([
    [1, "1 venta pendiente", "1 venta pendiente sincronizada."],
    [3, "3 ventas pendientes", "3 ventas pendientes sincronizadas."],
  ])("texts for %d", (count, line, message) => {
    expect(pendingCountLine(count)).toBe(line);
    expect(syncedMessage(count)).toBe(message);
  });
});
