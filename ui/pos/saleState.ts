// The sale being rung up, as one value: every change goes through these functions so that the single
// payment line follows the total whenever — and only when — the total changes.
import {
  addMeasuredToCart,
  addToCart,
  cartSubtotal,
  computeSaleTotals,
  followTotal,
  newPaymentLine,
  singleLineAmount,
  setLineQuantity,
  type CartLine,
  type PaymentLine,
  type PaymentMethod,
  type ProductOffer,
  type SaleTotals,
  type TaxSettings,
} from "./saleMath.ts";

export interface SaleState {
  tax: TaxSettings;
  cart: CartLine[];
  /** As typed; a blank field is 0. */
  discount: number;
  payments: PaymentLine[];
  customerId: string | null;
  notes: string;
  /** The total the payment lines last followed. */
  total: number;
}

export function newSale(tax: TaxSettings): SaleState {
  return {
    tax,
    cart: [],
    discount: 0,
    payments: [newPaymentLine()],
    customerId: null,
    notes: "",
    total: 0,
  };
}

export function totalsOf(sale: SaleState): SaleTotals {
  return computeSaleTotals(
    cartSubtotal(sale.cart),
    sale.discount,
    sale.tax.vat_rate,
    sale.tax.prices_include_vat,
  );
}

function retotal(sale: SaleState): SaleState {
  const { total } = totalsOf(sale);
  if (total === sale.total) return sale;
  return { ...sale, total, payments: followTotal(sale.payments, total, sale.tax.cash_rounding) };
}

export type SaleChange = { sale: SaleState; refused: boolean };

export function addProduct(sale: SaleState, product: ProductOffer): SaleChange {
  const change = addToCart(sale.cart, product);
  if (change.refusal) return { sale, refused: true };
  return { sale: retotal({ ...sale, cart: change.cart }), refused: false };
}

/** A scale label's product, with the weight or the quantity its price stands for. */
export function addMeasured(sale: SaleState, product: ProductOffer, quantity: number): SaleChange {
  const change = addMeasuredToCart(sale.cart, product, quantity);
  if (change.refusal) return { sale, refused: true };
  return { sale: retotal({ ...sale, cart: change.cart }), refused: false };
}

export function setQuantity(sale: SaleState, productId: string, quantity: number): SaleChange {
  const change = setLineQuantity(sale.cart, productId, quantity);
  if (change.refusal) return { sale, refused: true };
  return { sale: retotal({ ...sale, cart: change.cart }), refused: false };
}

/** A new branch means a new stock: the cart goes, the rest of the sale stays. */
export function emptyCart(sale: SaleState): SaleState {
  return retotal({ ...sale, cart: [] });
}

export function setDiscount(sale: SaleState, discount: number): SaleState {
  return retotal({ ...sale, discount: Number.isFinite(discount) ? discount : 0 });
}

export function setTax(sale: SaleState, tax: TaxSettings): SaleState {
  const next = retotal({ ...sale, tax });
  // Rounding turned on or off with the same total: the single line follows what is now due.
  if (next.total !== sale.total || tax.cash_rounding === sale.tax.cash_rounding) return next;
  return { ...next, payments: followTotal(next.payments, next.total, tax.cash_rounding) };
}

export function addPayment(sale: SaleState): SaleState {
  return { ...sale, payments: [...sale.payments, newPaymentLine()] };
}

export function removePayment(sale: SaleState, index: number): SaleState {
  return { ...sale, payments: sale.payments.filter((_line, at) => at !== index) };
}

export function editPayment(
  sale: SaleState,
  index: number,
  edit: { method?: PaymentMethod; amount?: number; tendered?: number },
): SaleState {
  const [only] = sale.payments;
  // A single line still holding what it was filled with changes to what the new method is due:
  // cash pays the total rounded to ten pesos, other methods exactly, so switching the one line
  // from cash to card (or back) never leaves a few pesos unassigned. What was received stays.
  if (
    only &&
    sale.payments.length === 1 &&
    edit.method !== undefined &&
    edit.method !== only.method &&
    edit.amount === undefined &&
    only.amount === singleLineAmount(only.method, sale.total, sale.tax.cash_rounding)
  ) {
    const amount = singleLineAmount(edit.method, sale.total, sale.tax.cash_rounding);
    const tendered = edit.tendered ?? only.tendered;
    const method = edit.method;
    return {
      ...sale,
      payments: [
        { method, amount, tendered: method === "cash" ? Math.max(tendered, amount) : tendered },
      ],
    };
  }
  return {
    ...sale,
    payments: sale.payments.map((line, at) =>
      at === index
        ? {
            method: edit.method ?? line.method,
            amount: edit.amount ?? line.amount,
            tendered: edit.tendered ?? line.tendered,
          }
        : line,
    ),
  };
}

/** After a recorded or queued sale; the tax settings belong to the business, not to the sale. */
export function resetSale(sale: SaleState): SaleState {
  return newSale(sale.tax);
}
