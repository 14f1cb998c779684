// The labels the shop's scales print on weighed goods: EAN-13 codes kept for in-store use (prefixes
// 20 to 29) that carry the product's code and its weight in grams or its price in pesos. Which
// prefixes the scales use, how long the product's code is and what the value says are settings of
// the business; a code that does not start with one of its prefixes is an ordinary barcode.

export type ScaleLabelValue = "weight" | "price";

export interface ScaleLabelSettings {
  /** Two-digit prefixes, "20" to "29"; none while the shop uses no scale. */
  prefixes: readonly string[];
  /** Digits of the product's code after the prefix; the value takes the rest up to the check digit. */
  codeLength: number;
  value: ScaleLabelValue;
}

/** Until the business's own settings arrive: no code is read as a label. */
export const noScaleLabels: ScaleLabelSettings = { prefixes: [], codeLength: 5, value: "weight" };

export const minScaleCodeLength = 3;
export const maxScaleCodeLength = 7;

export type ScaleLabel =
  /** Not a label of this shop's scales: the usual lookup takes it. */
  | { kind: "none" }
  /** A label that cannot be trusted; `message` says why, for the seller. */
  | { kind: "refused"; message: string }
  | { kind: "weight"; code: string; kilograms: number }
  | { kind: "price"; code: string; price: number };

/** The EAN-13 check digit of the first twelve digits: weights 1 and 3 from the left. */
export function ean13CheckDigit(first12: string): number {
  let sum = 0;
  for (let i = 0; i < 12; i += 1) sum += Number(first12.charAt(i)) * (i % 2 === 0 ? 1 : 3);
  return (10 - (sum % 10)) % 10;
}

/** A scanned or typed code, read with the business's settings. */
export function readScaleLabel(raw: string, settings: ScaleLabelSettings): ScaleLabel {
  const code = raw.trim();
  if (!/^\d{13}$/.test(code) || !settings.prefixes.includes(code.slice(0, 2))) {
    return { kind: "none" };
  }
  const length = settings.codeLength;
  if (!Number.isInteger(length) || length < minScaleCodeLength || length > maxScaleCodeLength) {
    return { kind: "none" };
  }
  if (ean13CheckDigit(code) !== Number(code.charAt(12))) {
    return {
      kind: "refused",
      message: `La etiqueta de balanza ${code} no es válida: su dígito verificador no corresponde. Vuelve a escanearla o escribe el código completo.`,
    };
  }
  const productCode = code.slice(2, 2 + length);
  const value = Number(code.slice(2 + length, 12));
  if (settings.value === "weight") {
    if (value === 0) {
      return { kind: "refused", message: `La etiqueta de balanza ${code} no indica un peso.` };
    }
    // Grams to kilograms: a whole number of thousandths, exact in the quantities the sale carries.
    return { kind: "weight", code: productCode, kilograms: value / 1000 };
  }
  if (value === 0) {
    return { kind: "refused", message: `La etiqueta de balanza ${code} no indica un precio.` };
  }
  return { kind: "price", code: productCode, price: value };
}

/**
 * The codes a product may be recorded under for a label's code: as printed, and without its leading
 * zeros (a scale prints code 123 as 00123 in a five-digit field).
 */
export function scaleCodeCandidates(code: string): string[] {
  const bare = code.replace(/^0+(?=\d)/, "");
  return bare === code ? [code] : [code, bare];
}

/**
 * The quantity a price label stands for: the label's price over the price per unit, to the nearest
 * thousandth (the sale counts quantities in thousandths; halves go down, so a tie never charges more
 * than the label). The line's amount is then the label's price whenever that price is a whole number
 * of thousandths' worth, and otherwise the nearest amount to it the product's price allows. Null when
 * the product has no price or the label's price is worth less than half a thousandth.
 */
export function quantityForPrice(price: number, unitPrice: number): number | null {
  if (!(unitPrice > 0) || !(price > 0)) return null;
  // In thousandths and whole cents, so the division is the only inexact step.
  const exact = (Math.round(price * 100) * 1000) / Math.round(unitPrice * 100);
  const below = Math.floor(exact);
  const thousandths = exact - below > 0.5 + 1e-9 ? below + 1 : below;
  return thousandths > 0 ? thousandths / 1000 : null;
}
