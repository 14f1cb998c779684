import { describe, expect, test } from "vitest";
import {
  afterPoll,
  cartLines,
  cartTotal,
  conversionFailureText,
  customerPrice,
  freshWatcher,
  matchingProducts,
  nextPollDelay,
  noticeTitle,
  orderActions,
  orderFailureText,
  publicOrderArguments,
  setCartQuantity,
  soundOnFrom,
  statusLook,
  tenderedAmount,
  type Cart,
  type CatalogProduct,
} from "./rules.ts";

const cable: CatalogProduct = { id: "c", code: "X-1", name: "Cable", stock: 3, price: 4990 };
const lamp: CatalogProduct = { id: "l", code: "AB-7", name: "Lámpara", stock: 10, price: 8000 };
const empty: CatalogProduct = { id: "e", code: "Z", name: "Agotado", stock: 0, price: 100 };
const failure = (message: string) => ({ message, status: 400 });
const withVat = { vatRate: 19, pricesIncludeVat: true };

describe("storefront cart", () => {
  test("quantities stay between 0 and the stock", () => {
    let cart: Cart = new Map();
    for (let i = 0; i < 4; i++) cart = setCartQuantity(cart, cable, (cart.get("c") ?? 0) + 1);
    expect(cart.get("c")).toBe(3);
    expect(setCartQuantity(cart, empty, 1).has("e")).toBe(false);
    expect(setCartQuantity(cart, cable, 0).size).toBe(0);
    expect(setCartQuantity(cart, cable, -2).size).toBe(0);
  });

  test("lines keep the order products first went in; one put in again goes last", () => {
    let cart: Cart = new Map();
    cart = setCartQuantity(cart, cable, 1);
    cart = setCartQuantity(cart, lamp, 1);
    cart = setCartQuantity(cart, cable, 2);
    expect([...cart.keys()]).toEqual(["c", "l"]);
    cart = setCartQuantity(setCartQuantity(cart, cable, 0), cable, 1);
    expect([...cart.keys()]).toEqual(["l", "c"]);
    // A product no longer in the catalogue shows no line and counts for nothing.
    expect(cartLines(cart, [cable]).map((line) => line.product.id)).toEqual(["c"]);
    expect(cartTotal(cart, [cable, lamp], withVat)).toBe(4990 + 8000);
    expect(cartTotal(cart, [cable], withVat)).toBe(4990);
  });

  test("fractional stock allows whole units only, as the backend does", () => {
    const cheese: CatalogProduct = { id: "q", code: "Q", name: "Queso", stock: 2.5, price: 9000 };
    const crumbs: CatalogProduct = { id: "m", code: "M", name: "Migas", stock: 0.5, price: 100 };
    let cart: Cart = new Map();
    for (let i = 0; i < 4; i++) cart = setCartQuantity(cart, cheese, (cart.get("q") ?? 0) + 1);
    expect(cart.get("q")).toBe(2);
    expect(setCartQuantity(cart, cheese, 2.5).get("q")).toBe(2);
    expect(setCartQuantity(cart, crumbs, 1).has("m")).toBe(false);
  });

  test("prices without VAT show and total what the customer pays", () => {
    const net = { vatRate: 19, pricesIncludeVat: false };
    const pan: CatalogProduct = { id: "p", code: "P", name: "Pan", stock: 9, price: 999 };
    const cart: Cart = new Map([
      ["p", 3],
      ["c", 1],
    ]);
    // Unit prices with VAT; the total is VAT on the sum, as the order is totalled (3 × 999 + 4990
    // = 7987, plus 1517.53 of VAT), not the sum of rounded unit prices.
    expect(customerPrice(999, net)).toBe(1188.81);
    expect(customerPrice(999, withVat)).toBe(999);
    expect(cartTotal(cart, [pan, cable], net)).toBe(9504.53);
    expect(cartTotal(cart, [pan, cable], withVat)).toBe(7987);
    expect(cartTotal(cart, [pan, cable], { vatRate: 0, pricesIncludeVat: false })).toBe(7987);
  });

  test("search looks in name and code, case aside", () => {
    expect(matchingProducts([cable, lamp, empty], "ab").map((p) => p.name)).toEqual([
      "Cable",
      "Lámpara",
    ]);
    expect(matchingProducts([cable, lamp], "")).toHaveLength(2);
    expect(matchingProducts([cable, lamp], "LÁM").map((p) => p.id)).toEqual(["l"]);
  });

  test("the order goes as typed, lines in cart order, without prices", () => {
    const cart: Cart = new Map([
      ["l", 2],
      ["c", 1],
    ]);
    const form = { name: " Ana ", phone: "912345", email: "", address: "", notes: "" };
    expect(publicOrderArguments("kiosko", "r-1", form, cart)).toEqual({
      target_slug: "kiosko",
      target_request_id: "r-1",
      target_customer_name: " Ana ",
      target_customer_phone: "912345",
      target_customer_email: "",
      target_delivery_address: "",
      target_notes: "",
      target_items: [
        { productId: "l", quantity: 2 },
        { productId: "c", quantity: 1 },
      ],
    });
  });

  test("a refused order speaks of the limit only for RATE_LIMIT", () => {
    expect(orderFailureText(failure("RATE_LIMIT: demasiados"))).toMatch(/Espera una hora/);
    expect(orderFailureText(failure("INSUFFICIENT_STOCK: no"))).toMatch(/Revisa los datos/);
  });
});

describe("orders screen", () => {
  test("statuses, actions and conversion refusals", () => {
    expect(statusLook("pending")).toEqual({
      label: "Pendiente",
      background: "#fff0cd",
      color: "#815b0b",
    });
    expect(statusLook("on_hold")).toEqual({ label: "on_hold", background: null, color: null });
    const cases = [
      [
        { status: "pending", sale_id: null },
        true,
        { decide: true, convert: false, receipt: false },
      ],
      [
        { status: "pending", sale_id: null },
        false,
        { decide: false, convert: false, receipt: false },
      ],
      [
        { status: "accepted", sale_id: null },
        true,
        { decide: false, convert: true, receipt: false },
      ],
      [
        { status: "completed", sale_id: "s" },
        false,
        { decide: false, convert: false, receipt: true },
      ],
      [
        { status: "rejected", sale_id: null },
        true,
        { decide: false, convert: false, receipt: false },
      ],
    ] as const;
    for (const [order, canSell, expected] of cases)
      expect(orderActions(order, canSell)).toEqual(expected);
    const words = [
      ["INSUFFICIENT_STOCK", "No hay stock suficiente para completar este pedido."],
      [
        "PAYMENT_TOTAL_MISMATCH: INVALID_PAYMENT",
        "El precio actual cambió respecto del pedido. Revisa los productos.",
      ],
      ["INVALID_PAYMENT", "El dinero recibido no cubre el total."],
      ["boom", "No fue posible registrar la venta."],
    ] as const;
    for (const [message, text] of words) expect(conversionFailureText(failure(message))).toBe(text);
    expect(tenderedAmount("", 3370)).toBe(3370);
    expect(tenderedAmount("5000", 3370)).toBe(5000);
  });
});

describe("pending-order watcher", () => {
  test("the first poll never announces; rises replace the notice; falls only lower the badge", () => {
    const steps: [number, { pending: number; notice: number }, boolean][] = [
      [2, { pending: 2, notice: 0 }, false],
      [5, { pending: 5, notice: 3 }, true],
      [6, { pending: 6, notice: 1 }, true],
      [4, { pending: 4, notice: 1 }, false],
      [0, { pending: 0, notice: 1 }, false],
    ];
    let counts = freshWatcher;
    for (const [count, expected, chime] of steps) {
      const next = afterPoll(counts, count);
      expect({ pending: next.counts.pending, notice: next.counts.notice }).toEqual(expected);
      expect(next.chime).toBe(chime);
      counts = next.counts;
    }
    expect(noticeTitle(1)).toBe("Nuevo pedido online");
    expect(noticeTitle(3)).toBe("3 pedidos nuevos");
  });

  test("sound is on unless stored exactly off; failures stretch the period up to five times", () => {
    expect([null, "on", "OFF", "", 0].map(soundOnFrom)).toEqual([true, true, true, true, true]);
    expect(soundOnFrom("off")).toBe(false);
    expect([0, 1, 2, 3, 10].map(nextPollDelay)).toEqual([
      25_000, 50_000, 100_000, 125_000, 125_000,
    ]);
  });
});
