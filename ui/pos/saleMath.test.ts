import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import {
  addToCart,
  assignedSum,
  cartSubtotal,
  cashRounding,
  changeOf,
  checkoutProblem,
  computeSaleTotals,
  roundCash,
  roundToCents,
  setLineQuantity,
  type CartLine,
  type PaymentLine,
} from "./saleMath.ts";
import {
  addPayment,
  addProduct,
  editPayment,
  newSale,
  setDiscount,
  setQuantity,
  totalsOf,
} from "./saleState.ts";

interface VectorLine {
  unit_price: number;
  quantity: number;
}

interface TotalsCase {
  name: string;
  lines: VectorLine[];
  discount: number;
  vat_rate: number;
  prices_include_vat: boolean;
  expected: { subtotal: number; discount: number; tax: number; total: number };
}

interface PaymentsCase extends Omit<TotalsCase, "expected"> {
  payments: PaymentLine[];
  expected: { total: number; assigned: number; change: number; refusal: string | null };
}

// The same table the server's tests read: both sides must agree on every case.
const vectors = JSON.parse(
  readFileSync(resolve(__dirname, "../../testdata/vectors/sale.json"), "utf8"),
) as {
  round_to_cents: { value: number; expected: number }[];
  totals: TotalsCase[];
  payments: PaymentsCase[];
};

function cartOf(lines: VectorLine[]): CartLine[] {
  return lines.map((line, index) => ({
    product_id: `p${index}`,
    name: `Producto ${index}`,
    unit_price: line.unit_price,
    available: line.quantity,
    quantity: line.quantity,
  }));
}

function totalsFor(sale: Omit<TotalsCase, "expected" | "name">) {
  const sum = cartSubtotal(cartOf(sale.lines));
  return {
    sum,
    totals: computeSaleTotals(sum, sale.discount, sale.vat_rate, sale.prices_include_vat),
  };
}

describe("shared sale vectors", () => {
  it.each(vectors.round_to_cents)("roundToCents($value) = $expected", ({ value, expected }) => {
    expect(roundToCents(value)).toBe(expected);
  });

  it.each(vectors.totals)("totals: $name", (sale) => {
    expect(totalsFor(sale).totals).toEqual(sale.expected);
  });

  it.each(vectors.payments)("payments: $name", (sale) => {
    const { sum, totals } = totalsFor(sale);
    expect(totals.total).toBe(sale.expected.total);
    expect(assignedSum(sale.payments)).toBe(sale.expected.assigned);
    expect(changeOf(sale.payments)).toBe(sale.expected.change);
    const problem = checkoutProblem(sum, sale.discount, totals, sale.payments, 0);
    expect(problem?.refusal ?? null).toBe(sale.expected.refusal);
  });
});

describe("checkout messages", () => {
  const totals = computeSaleTotals(7000, 0, 19, true);
  it.each([
    [
      7500,
      0,
      [{ method: "cash", amount: 7000, tendered: 7000 }],
      "El descuento no puede superar el subtotal.",
    ],
    [
      0,
      0,
      [{ method: "cash", amount: 7500, tendered: 7500 }],
      "Faltan asignar $-500 en los medios de pago.",
    ],
    [
      0,
      0,
      [{ method: "debit_card", amount: 4000, tendered: 0 }],
      "Faltan asignar $3.000 en los medios de pago.",
    ],
    [
      0,
      0,
      [
        { method: "debit_card", amount: 7000.5, tendered: 0 },
        { method: "cash", amount: -0.5, tendered: 0 },
      ],
      "Revisa los montos recibidos de los pagos.",
    ],
    // An absurd amount received is stopped before it reaches any arithmetic on either side.
    [
      0,
      0,
      [{ method: "cash", amount: 7000, tendered: 1e15 }],
      "Revisa los montos recibidos de los pagos.",
    ],
  ] as const)("discount %d → %s", (discount, _unused, payments, message) => {
    expect(checkoutProblem(7000, discount, totals, payments, 0)?.message).toBe(message);
  });

  it("counts what is missing against the total plus the cash rounding", () => {
    const odd = computeSaleTotals(1996, 0, 19, true);
    const payments = [{ method: "cash", amount: 1990, tendered: 2000 }] as const;
    const rounding = cashRounding(odd.total, payments, true);
    expect(rounding).toBe(4);
    expect(checkoutProblem(1996, 0, odd, payments, rounding)?.message).toBe(
      "Faltan asignar $10 en los medios de pago.",
    );
  });
});

interface RoundingCase extends Omit<TotalsCase, "expected"> {
  cash_rounding: boolean;
  payments: PaymentLine[];
  expected: {
    total: number;
    rounding: number;
    assigned: number;
    change: number;
    refusal: string | null;
  };
}

// Cash to the nearest ten pesos: the server's tests read the same table.
const roundingVectors = JSON.parse(
  readFileSync(resolve(__dirname, "../../testdata/vectors/cash_rounding.json"), "utf8"),
) as { round_cash: { value: number; expected: number }[]; sales: RoundingCase[] };

describe("shared cash rounding vectors", () => {
  it.each(roundingVectors.round_cash)("roundCash($value) = $expected", ({ value, expected }) => {
    expect(roundCash(value)).toBe(expected);
  });

  it.each(roundingVectors.sales)("$name", (sale) => {
    const { sum, totals } = totalsFor(sale);
    const rounding = cashRounding(totals.total, sale.payments, sale.cash_rounding);
    expect(totals.total).toBe(sale.expected.total);
    expect(rounding).toBe(sale.expected.rounding);
    expect(assignedSum(sale.payments)).toBe(sale.expected.assigned);
    expect(changeOf(sale.payments)).toBe(sale.expected.change);
    const problem = checkoutProblem(sum, sale.discount, totals, sale.payments, rounding);
    expect(problem?.refusal ?? null).toBe(sale.expected.refusal);
  });
});

describe("cart", () => {
  const tea = { product_id: "t", product_name: "Té", sale_price: 1990, quantity: 2 };

  it("adds a line once per product and bounds the quantity by the stock seen when added", () => {
    let cart = addToCart([], tea).cart;
    cart = addToCart(cart, tea).cart;
    expect(cart).toEqual([
      { product_id: "t", name: "Té", unit_price: 1990, available: 2, quantity: 2 },
    ]);
    const refused = addToCart(cart, tea);
    expect(refused.refusal).toBe("INSUFFICIENT_STOCK");
    expect(refused.cart).toBe(cart);
    expect(setLineQuantity(cart, "t", 1).cart[0]?.quantity).toBe(1);
    expect(setLineQuantity(cart, "t", 0).cart).toEqual([]);
  });
});

describe("the single payment line follows the total", () => {
  const offer = (id: string, price: number) => ({
    product_id: id,
    product_name: id,
    sale_price: price,
    quantity: 5,
  });

  it("tracks amount and received while the total changes, never on its own edits", () => {
    let sale = newSale({ vat_rate: 19, prices_include_vat: true, cash_rounding: true });
    const seen: [number, number][] = [];
    for (const [id, price] of [
      ["a", 1990],
      ["a", 1990],
      ["b", 3500],
    ] as const) {
      sale = addProduct(sale, offer(id, price)).sale;
      seen.push([sale.payments[0]?.amount ?? -1, sale.payments[0]?.tendered ?? -1]);
    }
    expect(seen).toEqual([
      [1990, 1990],
      [3980, 3980],
      [7480, 7480],
    ]);
    sale = setDiscount(sale, 480);
    expect(sale.payments).toEqual([{ method: "cash", amount: 7000, tendered: 7480 }]);
    expect(changeOf(sale.payments)).toBe(480);
    sale = editPayment(sale, 0, { tendered: 10000 });
    expect(changeOf(sale.payments)).toBe(3000);
    sale = setQuantity(sale, "b", 0).sale;
    expect(totalsOf(sale).total).toBe(3500);
    expect(sale.payments).toEqual([{ method: "cash", amount: 3500, tendered: 10000 }]);
    expect(changeOf(sale.payments)).toBe(6500);

    // Split by hand: later totals leave both lines alone.
    sale = addPayment(sale);
    sale = editPayment(sale, 0, { method: "debit_card", amount: 2000 });
    sale = editPayment(sale, 1, { amount: 1500, tendered: 2000 });
    sale = addProduct(sale, offer("c", 990)).sale;
    expect(sale.payments).toEqual([
      { method: "debit_card", amount: 2000, tendered: 10000 },
      { method: "cash", amount: 1500, tendered: 2000 },
    ]);
  });

  it("fills a non-cash single line with the total as received", () => {
    let sale = newSale({ vat_rate: 19, prices_include_vat: false, cash_rounding: true });
    sale = editPayment(sale, 0, { method: "transfer", tendered: 5000 });
    sale = addProduct(sale, offer("a", 990)).sale;
    expect(sale.payments).toEqual([{ method: "transfer", amount: 1178.1, tendered: 1178.1 }]);
  });

  it("fills a single cash line with the total rounded to ten pesos, a card with the exact total", () => {
    let sale = newSale({ vat_rate: 19, prices_include_vat: true, cash_rounding: true });
    sale = addProduct(sale, offer("a", 1996)).sale;
    expect(sale.payments).toEqual([{ method: "cash", amount: 2000, tendered: 2000 }]);
    // The one line switched to a card is due the exact total, and back to cash the rounded one.
    sale = editPayment(sale, 0, { method: "debit_card" });
    expect(sale.payments).toEqual([{ method: "debit_card", amount: 1996, tendered: 2000 }]);
    sale = editPayment(sale, 0, { method: "cash" });
    expect(sale.payments).toEqual([{ method: "cash", amount: 2000, tendered: 2000 }]);
    // An amount typed by hand stays when the method changes.
    sale = editPayment(sale, 0, { amount: 1500 });
    sale = editPayment(sale, 0, { method: "transfer" });
    expect(sale.payments).toEqual([{ method: "transfer", amount: 1500, tendered: 2000 }]);
    // Rounding off: the exact total, ending in 6.
    let exact = newSale({ vat_rate: 19, prices_include_vat: true, cash_rounding: false });
    exact = addProduct(exact, offer("a", 1996)).sale;
    expect(exact.payments).toEqual([{ method: "cash", amount: 1996, tendered: 1996 }]);
  });
});
