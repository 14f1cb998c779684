// The arithmetic of the sale being rung up. The server prices and totals the same sale by these very
// steps (in double precision, in this order) and refuses payments that disagree with its total, so
// any change here must be made on both sides and in the shared table of cases.
import { formatMoney } from "../shared/money.ts";

export const paymentMethods = [
  { code: "cash", pickerLabel: "Efectivo", listLabel: "Efectivo" },
  { code: "debit_card", pickerLabel: "Débito", listLabel: "Tarjeta de débito" },
  { code: "credit_card", pickerLabel: "Crédito", listLabel: "Tarjeta de crédito" },
  { code: "transfer", pickerLabel: "Transferencia", listLabel: "Transferencia" },
  { code: "other", pickerLabel: "Otro", listLabel: "Otro" },
] as const;

export type PaymentMethod = (typeof paymentMethods)[number]["code"];

export function isPaymentMethod(code: string): code is PaymentMethod {
  return paymentMethods.some((method) => method.code === code);
}

/** The label lists and documents show; null for a code this program does not know. */
export function paymentListLabel(code: string): string | null {
  return paymentMethods.find((method) => method.code === code)?.listLabel ?? null;
}

export interface CartLine {
  product_id: string;
  name: string;
  unit_price: number;
  available: number;
  quantity: number;
}

export interface SaleTotals {
  subtotal: number;
  discount: number;
  tax: number;
  total: number;
}

export interface PaymentLine {
  method: PaymentMethod;
  amount: number;
  tendered: number;
}

export interface TaxSettings {
  vat_rate: number;
  prices_include_vat: boolean;
  /** Cash paid to the nearest ten pesos (Ley 20.956). */
  cash_rounding: boolean;
}

/** Until the business's own settings arrive (and always while offline). */
export const defaultTaxSettings: TaxSettings = {
  vat_rate: 19,
  prices_include_vat: true,
  cash_rounding: true,
};

const machineEpsilon = 2 ** -52;

/**
 * The nudge by one machine epsilon makes decimal halves stored just below their value (1.005 is
 * 1.00499999…) round up as a person would; Math.round already sends exact halves upwards.
 */
export function roundToCents(value: number): number {
  const cents = Math.round((value + machineEpsilon) * 100);
  // Adding zero turns a negative zero into zero.
  return cents / 100 + 0;
}

/** Not rounded: the checkout compares the typed discount with this exact sum. */
export function cartSubtotal(cart: readonly CartLine[]): number {
  let sum = 0;
  for (const line of cart) sum += line.unit_price * line.quantity;
  return sum;
}

export function computeSaleTotals(
  cartSum: number,
  typedDiscount: number,
  vatRate: number,
  pricesIncludeVat: boolean,
): SaleTotals {
  const subtotal = Math.max(0, roundToCents(cartSum));
  let discount = roundToCents(typedDiscount);
  if (discount < 0) discount = 0;
  if (discount > subtotal) discount = subtotal;
  const base = roundToCents(subtotal - discount);
  if (pricesIncludeVat) {
    const tax = vatRate > 0 ? roundToCents(base - base / (1 + vatRate / 100)) : 0;
    return { subtotal, discount, tax, total: base };
  }
  const tax = roundToCents(base * (vatRate / 100));
  return { subtotal, discount, tax, total: roundToCents(base + tax) };
}

/**
 * Chile has no 1- and 5-peso coins: cash goes to whole pesos (halves up, by the same steps as
 * roundToCents), then an ending of 1 to 5 goes down and one of 6 to 9 up.
 */
export function roundCash(pesos: number): number {
  const cents = roundToCents(pesos);
  let whole = Math.floor(cents);
  if (cents - whole >= 0.5) whole += 1;
  const ending = whole - Math.floor(whole / 10) * 10;
  return (ending <= 5 ? whole - ending : whole - ending + 10) + 0;
}

/**
 * What the cash lines pay beyond the total: the cash due (the total less the other methods)
 * rounded, less that due. The server works it out by the same steps from the same payments.
 */
export function cashRounding(
  total: number,
  payments: readonly PaymentLine[],
  rounding: boolean,
): number {
  if (!rounding) return 0;
  let others = 0;
  let cash = false;
  for (const line of payments) {
    if (line.method === "cash") cash = true;
    else others += line.amount;
  }
  if (!cash) return 0;
  const due = roundToCents(total - others);
  if (!(due > 0)) return 0;
  return roundToCents(roundCash(due) - due);
}

/** What a single line pays for the whole total: cash rounded, any other method exactly. */
export function singleLineAmount(method: PaymentMethod, total: number, rounding: boolean): number {
  return method === "cash" && rounding ? roundCash(total) : total;
}

export interface ProductOffer {
  product_id: string;
  product_name: string;
  sale_price: number;
  quantity: number;
}

export type CartChange =
  | { cart: CartLine[]; refusal: null }
  | { cart: readonly CartLine[]; refusal: "INSUFFICIENT_STOCK" };

export function setLineQuantity(
  cart: readonly CartLine[],
  productId: string,
  quantity: number,
): CartChange {
  if (quantity < 1) {
    return { cart: cart.filter((line) => line.product_id !== productId), refusal: null };
  }
  const line = cart.find((candidate) => candidate.product_id === productId);
  if (!line) return { cart: [...cart], refusal: null };
  if (quantity > line.available) return { cart, refusal: "INSUFFICIENT_STOCK" };
  return {
    cart: cart.map((candidate) =>
      candidate.product_id === productId ? { ...candidate, quantity } : candidate,
    ),
    refusal: null,
  };
}

function newLine(product: ProductOffer, quantity: number): CartLine {
  return {
    product_id: product.product_id,
    name: product.product_name,
    unit_price: product.sale_price,
    available: product.quantity,
    quantity,
  };
}

/**
 * The first unit is not weighed against the stock: the screen only offers products with stock, and a
 * scanned product without it is refused before it gets here.
 */
export function addToCart(cart: readonly CartLine[], product: ProductOffer): CartChange {
  const line = cart.find((candidate) => candidate.product_id === product.product_id);
  if (line) return setLineQuantity(cart, line.product_id, line.quantity + 1);
  return { cart: [...cart, newLine(product, 1)], refusal: null };
}

/**
 * A measured quantity (a scale label's weight): added to the product's line, or a new line. Counted
 * in thousandths, so two labels of 0.1 and 0.2 kg make 0.3 kg exactly; all of it must be in stock.
 */
export function addMeasuredToCart(
  cart: readonly CartLine[],
  product: ProductOffer,
  quantity: number,
): CartChange {
  const line = cart.find((candidate) => candidate.product_id === product.product_id);
  const before = line ? Math.round(line.quantity * 1000) : 0;
  const after = (before + Math.round(quantity * 1000)) / 1000;
  if (after > (line ? line.available : product.quantity)) {
    return { cart, refusal: "INSUFFICIENT_STOCK" };
  }
  if (line) {
    return {
      cart: cart.map((candidate) =>
        candidate === line ? { ...candidate, quantity: after } : candidate,
      ),
      refusal: null,
    };
  }
  return { cart: [...cart, newLine(product, after)], refusal: null };
}

export function newPaymentLine(): PaymentLine {
  return { method: "cash", amount: 0, tendered: 0 };
}

export function assignedSum(payments: readonly PaymentLine[]): number {
  let sum = 0;
  for (const line of payments) sum += line.amount;
  return sum;
}

export function changeOf(payments: readonly PaymentLine[]): number {
  let sum = 0;
  for (const line of payments) {
    if (line.method === "cash") sum += Math.max(0, line.tendered - line.amount);
  }
  return sum;
}

/**
 * A single payment line follows the total; cash keeps a larger amount already received so the change
 * shows. With several lines the seller has split the payment by hand and nothing moves.
 */
export function followTotal(
  payments: readonly PaymentLine[],
  total: number,
  rounding: boolean,
): PaymentLine[] {
  const [only] = payments;
  if (payments.length !== 1 || !only) return [...payments];
  const amount = singleLineAmount(only.method, total, rounding);
  const tendered = only.method === "cash" ? Math.max(only.tendered, amount) : amount;
  return [{ ...only, amount, tendered }];
}

/**
 * The largest amount a sale may carry, in pesos: far beyond any shop's sale, and small enough that
 * its cents stay exact in both the interface's numbers and the server's integers.
 */
export const maxSaleAmount = 999_999_999_999;

export type CheckoutRefusal = "discount" | "unassigned" | "amounts";

export interface CheckoutProblem {
  refusal: CheckoutRefusal;
  message: string;
}

/** `rounding` is cashRounding of these payments: the payments add up to the total plus it. */
export function checkoutProblem(
  cartSum: number,
  typedDiscount: number,
  totals: SaleTotals,
  payments: readonly PaymentLine[],
  rounding: number,
): CheckoutProblem | null {
  if (typedDiscount > cartSum) {
    return { refusal: "discount", message: "El descuento no puede superar el subtotal." };
  }
  const assigned = assignedSum(payments);
  if (Math.abs(assigned - (totals.total + rounding)) > 0.01) {
    return {
      refusal: "unassigned",
      message: `Faltan asignar ${formatMoney(totals.total + rounding - assigned)} en los medios de pago.`,
    };
  }
  if (
    payments.some(
      (line) =>
        line.amount <= 0 ||
        (line.method === "cash" && line.tendered < line.amount) ||
        line.tendered > maxSaleAmount,
    )
  ) {
    return { refusal: "amounts", message: "Revisa los montos recibidos de los pagos." };
  }
  return null;
}
