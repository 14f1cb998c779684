import { describe, expect, test } from "vitest";
import {
  canReceive,
  emptyLine,
  orderFailureText,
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

describe("a refused order", () => {
  const products = [
    { id: "p-harina", name: "Harina 25 kg" },
    { id: "p-sal", name: "Sal 1 kg" },
  ];
  const lines = [
    { ...emptyLine(), productId: "p-harina" },
    { ...emptyLine(), productId: "p-sal" },
  ];
  const refused = (message: string) => ({ message, status: 400 });
  test.each([
    [
      "INVALID_PRODUCT: línea 2: Sal 1 kg está inactivo.",
      "No fue posible crear la orden: la línea 2 (Sal 1 kg) tiene un producto inactivo o que ya no existe.",
    ],
    [
      "INVALID_PRODUCT: línea 1: el producto no existe en este negocio.",
      "No fue posible crear la orden: la línea 1 (Harina 25 kg) tiene un producto inactivo o que ya no existe.",
    ],
    [
      "INVALID_INPUT: línea 2: la cantidad debe ser mayor que cero, con hasta tres decimales.",
      "No fue posible crear la orden: revisa la cantidad y el costo de la línea 2 (Sal 1 kg).",
    ],
    [
      "QUANTITY_TOO_LARGE: línea 1: la cantidad supera el máximo de 1.000.000 unidades.",
      "No fue posible crear la orden: revisa la cantidad y el costo de la línea 1 (Harina 25 kg).",
    ],
    [
      "INVALID_PRODUCT: línea 7: el producto no existe en este negocio.",
      "No fue posible crear la orden: la línea 7 tiene un producto inactivo o que ya no existe.",
    ],
    ["INVALID_SUPPLIER: el proveedor no existe o está inactivo.", "No fue posible crear la orden."],
    ["Failed to fetch", "No fue posible crear la orden."],
  ])("%s", (message, text) => {
    expect(orderFailureText(refused(message), lines, products)).toBe(text);
  });
});
