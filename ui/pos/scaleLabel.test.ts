import { describe, expect, it } from "vitest";
import { addMeasuredToCart } from "./saleMath.ts";
import {
  ean13CheckDigit,
  quantityForPrice,
  readScaleLabel,
  scaleCodeCandidates,
  type ScaleLabelSettings,
} from "./scaleLabel.ts";

/** Twelve digits and their check digit. */
const label = (first12: string) => `${first12}${ean13CheckDigit(first12)}`;

const weight5: ScaleLabelSettings = { prefixes: ["20", "21"], codeLength: 5, value: "weight" };
const price5: ScaleLabelSettings = { ...weight5, value: "price" };

describe("readScaleLabel", () => {
  // Check digits of published EAN-13 codes, so the weights 1 and 3 are not merely self-consistent.
  it.each([
    ["400638133393", 1],
    ["978030640615", 7],
  ])("check digit of %s is %i", (first12, digit) => {
    expect(ean13CheckDigit(first12)).toBe(digit);
  });

  it.each<[string, string, ScaleLabelSettings, unknown]>([
    // weight in grams
    [
      "1.235 kg",
      label("200123401235"),
      weight5,
      { kind: "weight", code: "01234", kilograms: 1.235 },
    ],
    [
      "second prefix",
      label("210004200500"),
      weight5,
      { kind: "weight", code: "00042", kilograms: 0.5 },
    ],
    ["a gram", label("200123400001"), weight5, { kind: "weight", code: "01234", kilograms: 0.001 }],
    [
      "the heaviest",
      label("200123499999"),
      weight5,
      { kind: "weight", code: "01234", kilograms: 99.999 },
    ],
    [
      "spaces around",
      ` ${label("200123401235")}\n`,
      weight5,
      { kind: "weight", code: "01234", kilograms: 1.235 },
    ],
    // price in pesos
    ["$3.990", label("200123403990"), price5, { kind: "price", code: "01234", price: 3990 }],
    // code lengths: the value takes the digits the code leaves
    [
      "code of 4",
      label("201234001235"),
      { ...weight5, codeLength: 4 },
      { kind: "weight", code: "1234", kilograms: 1.235 },
    ],
    [
      "code of 6",
      label("200012341235"),
      { ...weight5, codeLength: 6 },
      { kind: "weight", code: "001234", kilograms: 1.235 },
    ],
    [
      "code of 3",
      label("201230012350"),
      { ...price5, codeLength: 3 },
      { kind: "price", code: "123", price: 12350 },
    ],
    [
      "code of 7",
      label("201234567999"),
      { ...price5, codeLength: 7 },
      { kind: "price", code: "1234567", price: 999 },
    ],
    // not a label of this shop: the ordinary lookup takes it
    ["unknown prefix", label("220123401235"), weight5, { kind: "none" }],
    ["an ordinary EAN-13", "7801234567897", weight5, { kind: "none" }],
    ["no scales set up", label("200123401235"), { ...weight5, prefixes: [] }, { kind: "none" }],
    ["twelve digits", "200123401235", weight5, { kind: "none" }],
    ["fourteen digits", `${label("200123401235")}0`, weight5, { kind: "none" }],
    ["letters", "20012340123A", weight5, { kind: "none" }],
    ["an internal code", "ABC-01", weight5, { kind: "none" }],
  ])("%s", (_why, code, settings, expected) => {
    expect(readScaleLabel(code, settings)).toEqual(expected);
  });

  it("refuses a bad check digit, a weight of nothing and a price of nothing, saying which", () => {
    const good = label("200123401235");
    const bad = `${good.slice(0, 12)}${(Number(good.charAt(12)) + 1) % 10}`;
    const refused = readScaleLabel(bad, weight5);
    expect(refused).toEqual({
      kind: "refused",
      message: `La etiqueta de balanza ${bad} no es válida: su dígito verificador no corresponde. Vuelve a escanearla o escribe el código completo.`,
    });
    // A swapped pair of digits is what a typing slip makes; the check digit catches it.
    expect(readScaleLabel(`200123402135${good.charAt(12)}`, weight5).kind).toBe("refused");
    expect(readScaleLabel(label("200123400000"), weight5)).toEqual({
      kind: "refused",
      message: `La etiqueta de balanza ${label("200123400000")} no indica un peso.`,
    });
    expect(readScaleLabel(label("200123400000"), price5).kind).toBe("refused");
  });
});

describe("a label's product and quantity", () => {
  it("looks the code up as printed and without its leading zeros", () => {
    expect(scaleCodeCandidates("01234")).toEqual(["01234", "1234"]);
    expect(scaleCodeCandidates("12345")).toEqual(["12345"]);
    expect(scaleCodeCandidates("00000")).toEqual(["00000", "0"]);
  });

  it.each<[string, number, number, number | null]>([
    // price, price per kg, quantity: the label's price whenever grams make it up exactly
    ["half a kilo", 3995, 7990, 0.5],
    ["a whole number of grams", 1000, 8000, 0.125],
    ["nearest gram below", 1000, 8990, 0.111], // 997.89 beside 1006.88
    ["nearest gram above", 1000, 6000, 0.167], // 1002 beside 996
    ["a tie goes down", 15, 10000, 0.001], // 0.0015 kg: 10 or 20 pesos, the lower
    ["prices with cents", 1000.5, 2001, 0.5],
    ["worth less than a gram", 4, 10000, null],
    ["a product without price", 1000, 0, null],
  ])("%s", (_why, price, unitPrice, quantity) => {
    expect(quantityForPrice(price, unitPrice)).toBe(quantity);
  });

  it("adds labels to the product's line in thousandths, within the stock", () => {
    const cheese = {
      product_id: "queso",
      product_name: "Queso gauda",
      sale_price: 9990,
      quantity: 1,
    };
    const first = addMeasuredToCart([], cheese, 0.1);
    expect(first.refusal).toBeNull();
    const second = addMeasuredToCart(first.cart, cheese, 0.2);
    expect(second.cart).toEqual([
      { product_id: "queso", name: "Queso gauda", unit_price: 9990, available: 1, quantity: 0.3 },
    ]);
    expect(addMeasuredToCart(second.cart, cheese, 0.701)).toEqual({
      cart: second.cart,
      refusal: "INSUFFICIENT_STOCK",
    });
    expect(addMeasuredToCart(second.cart, cheese, 0.7).cart[0]?.quantity).toBe(1);
    expect(addMeasuredToCart([], cheese, 1.001).refusal).toBe("INSUFFICIENT_STOCK");
  });
});
