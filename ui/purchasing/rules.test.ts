import { describe, expect, test } from "vitest";
import {
  canReceive,
  emptyLine,
  receptionLines,
  remainingOf,
  statusView,
  withProduct,
} from "./rules.ts";

describe("order states", () => {
  test.each([
    ["pending", "Pendiente", "plain", true],
    ["partial", "Parcial", "partial", true],
    ["completed", "Completada", "completed", false],
    ["cancelled", "Anulada", "plain", false],
    ["on_hold", "Anulada", "plain", true],
  ])("%s reads %s", (status, label, tone, receivable) => {
    expect(statusView(status)).toEqual({ label, tone });
    expect(canReceive(status)).toBe(receivable);
  });
});

describe("order lines", () => {
  const products = [
    { id: "harina", purchase_price: 350 },
    { id: "regalo", purchase_price: 0 },
  ];

  test("choosing a product takes its purchase price, and choosing again takes the new one", () => {
    const first = withProduct({ ...emptyLine(), unitCost: "999" }, "harina", products);
    expect(first.unitCost).toBe("350");
    expect(withProduct(first, "regalo", products).unitCost).toBe("0");
    // Not among the loaded products: the cost stays as typed.
    expect(withProduct(first, "desconocido", products)).toMatchObject({
      productId: "desconocido",
      unitCost: "350",
    });
  });

  test("a new line has no product, quantity 1 and cost 0, and a key of its own", () => {
    const [a, b] = [emptyLine(), emptyLine()];
    expect(a).toMatchObject({ productId: "", quantity: "1", unitCost: "0" });
    expect(a.key).not.toBe(b.key);
  });
});

describe("receptions", () => {
  test("what remains is exact to the thousandth", () => {
    expect(remainingOf({ quantity_ordered: 1, quantity_received: 0.7 })).toBe(0.3);
    expect(remainingOf({ quantity_ordered: 10, quantity_received: 4 })).toBe(6);
    expect(remainingOf({ quantity_ordered: 2, quantity_received: 2 })).toBe(0);
  });

  test("only quantities above 0 are sent, in the order of the items; all zeros send none", () => {
    expect(
      receptionLines([
        { itemId: "a", quantity: "4" },
        { itemId: "b", quantity: "0" },
        { itemId: "c", quantity: "2.5" },
      ]),
    ).toEqual([
      { item_id: "a", quantity: 4 },
      { item_id: "c", quantity: 2.5 },
    ]);
    expect(receptionLines([{ itemId: "a", quantity: "0" }])).toEqual([]);
  });
});
