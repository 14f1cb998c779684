import { describe, expect, it } from "vitest";
import { checkAnswer } from "../shared/backend.ts";
import { inventoryRows, movementRows, productDetailRow, productRows } from "./answers.ts";
import {
  filterStock,
  isEntryKind,
  movementKinds,
  movementLabel,
  signed_delta,
  signedQuantityText,
  stockState,
  stockSummary,
} from "./inventoryRules.ts";
import {
  filterProducts,
  isLowStock,
  maxPictureBytes,
  pictureExtension,
  picturePath,
  pictureProblem,
} from "./productRules.ts";
import { unitLabel, units } from "./units.ts";

const products = [
  { name: "Pan Amasado", internal_code: "PAN-01", barcode: "7801234000011" },
  { name: "Ñandú de peluche", internal_code: "JUG-7", barcode: null },
  { name: "Leche Entera 1 L", internal_code: "LAC-02", barcode: "" },
];

describe("product search", () => {
  it.each([
    ["", ["Pan Amasado", "Ñandú de peluche", "Leche Entera 1 L"]],
    ["   ", ["Pan Amasado", "Ñandú de peluche", "Leche Entera 1 L"]],
    ["  AMASADO ", ["Pan Amasado"]],
    ["ñandú", ["Ñandú de peluche"]],
    ["ÑANDÚ", ["Ñandú de peluche"]],
    // Internal code and barcode, in any letter case; no barcode is no obstacle.
    ["jug-7", ["Ñandú de peluche"]],
    ["780123", ["Pan Amasado"]],
    ["lac", ["Leche Entera 1 L"]],
    ["queso", []],
  ])("%j lists %j", (search, names) => {
    expect(filterProducts(products, search).map((row) => row.name)).toEqual(names);
  });
});

describe("low stock mark", () => {
  it.each([
    [5, 5, true],
    [0, 0, true],
    [4.999, 5, true],
    [5.001, 5, false],
    [-2, 0, true],
  ])("stock %d with minimum %d → %s", (total_stock, minimum_stock, low) => {
    expect(isLowStock({ total_stock, minimum_stock })).toBe(low);
  });
});

describe("picture rules", () => {
  it.each([
    [{ size: maxPictureBytes, type: "image/png" }, null],
    [{ size: maxPictureBytes + 1, type: "image/png" }, "La imagen no puede superar los 5 MB."],
    // Size is judged first.
    [{ size: maxPictureBytes + 1, type: "image/gif" }, "La imagen no puede superar los 5 MB."],
    [{ size: 10, type: "image/gif" }, "Usa una imagen JPG, PNG, WEBP o AVIF."],
    [{ size: 10, type: "" }, "Usa una imagen JPG, PNG, WEBP o AVIF."],
    [{ size: 10, type: "image/jpeg" }, null],
    [{ size: 10, type: "image/webp" }, null],
    [{ size: 10, type: "image/avif" }, null],
  ])("%j → %s", (file, problem) => {
    expect(pictureProblem(file)).toBe(problem);
  });

  it.each([
    ["Foto.PNG", "png"],
    ["foto.", "jpg"],
    ["foto", "foto"],
    ["FOTO", "foto"],
    ["mi.foto.final.WebP", "webp"],
    [".avif", "avif"],
  ])("%s has the extension %s", (name, extension) => {
    expect(pictureExtension(name)).toBe(extension);
  });

  it("names every upload anew under business and product", () => {
    expect(picturePath("b1", "p1", "Foto.PNG", "fixed")).toBe("b1/p1/fixed.png");
    const first = picturePath("b1", "p1", "a.jpg");
    const second = picturePath("b1", "p1", "a.jpg");
    expect(first).toMatch(
      /^b1\/p1\/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.jpg$/,
    );
    expect(second).not.toBe(first);
  });
});

describe("units", () => {
  it("offers the five units in order, with their labels", () => {
    expect(units.map((unit) => `${unit.code}:${unit.label}`)).toEqual([
      "unidad:Unidad",
      "kg:Kilogramo",
      "l:Litro",
      "caja:Caja",
      "paquete:Paquete",
    ]);
    expect(unitLabel("kg")).toBe("Kilogramo");
    expect(unitLabel("docena")).toBe("docena");
  });
});

describe("movement kinds and signs", () => {
  it("counts exactly three kinds as entries", () => {
    expect(movementKinds.filter((kind) => isEntryKind(kind.code)).map((kind) => kind.code)).toEqual(
      ["manual_in", "purchase", "return_in"],
    );
    expect(isEntryKind("sale")).toBe(false);
  });

  it.each([
    ["loss", 2.5, -2.5],
    ["return_in", 2.5, 2.5],
    ["purchase", 1, 1],
    ["manual_out", 0.001, -0.001],
    ["sale_cancel", 3, -3],
  ])("%s of %d sends %d", (kind, quantity, delta) => {
    expect(signed_delta(kind, quantity)).toBe(delta);
  });

  it.each([0, -1, Number.NaN, Number.POSITIVE_INFINITY])("refuses a quantity of %d", (quantity) => {
    expect(() => signed_delta("manual_in", quantity)).toThrow("INVALID_QUANTITY");
  });

  it.each([
    ["loss", "Pérdida"],
    ["return_out", "Devolución a proveedor"],
    // Kinds the sales record: in words, never as their code.
    ["sale", "Venta"],
    ["sale_cancellation", "Anulación de venta"],
    // A code nobody here knows still shows rather than an empty cell.
    ["stock_count", "stock_count"],
  ])("labels %s as %s", (code, label) => {
    expect(movementLabel(code)).toBe(label);
  });

  it.each([
    [2.5, "+2,5"],
    [-2.5, "-2,5"],
    [0, "0"],
    [12, "+12"],
    [-0.125, "-0,125"],
    [1500, "+1.500"],
  ])("shows %d as %s", (delta, text) => {
    expect(signedQuantityText(delta)).toBe(text);
  });
});

const stockRow = (name: string, code: string, extra: Partial<Record<string, unknown>> = {}) => ({
  product_name: name,
  internal_code: code,
  inventory_value: 0,
  is_low_stock: false,
  is_out_of_stock: false,
  ...extra,
});

describe("inventory search, states and cards", () => {
  const rows = [stockRow("Arroz Grado 1", "ARR-10"), stockRow("Azúcar", "AZU-1")];
  it.each([
    ["", ["Arroz Grado 1", "Azúcar"]],
    // Name and code are one text joined by a space.
    ["grado 1 arr", ["Arroz Grado 1"]],
    [" AZÚCAR ", ["Azúcar"]],
    ["arr-10", ["Arroz Grado 1"]],
    ["1arr", []],
  ])("%j lists %j", (search, names) => {
    expect(filterStock(rows, search).map((row) => row.product_name)).toEqual(names);
  });

  it.each([
    [{ is_out_of_stock: true, is_low_stock: true }, "out"],
    [{ is_out_of_stock: false, is_low_stock: true }, "low"],
    [{ is_out_of_stock: false, is_low_stock: false }, "normal"],
  ] as const)("%j → %s", (flags, state) => {
    expect(stockState(flags)).toBe(state);
  });

  it("sums values exactly and counts low rows by their own flag", () => {
    const many = Array.from({ length: 10 }, () => ({ inventory_value: 0.1, is_low_stock: false }));
    expect(stockSummary(many)).toEqual({ value: 1, products: 10, low: 0 });
    expect(
      stockSummary([
        { inventory_value: 4975, is_low_stock: true },
        { inventory_value: 0.999, is_low_stock: false },
        { inventory_value: 0, is_low_stock: true },
      ]),
    ).toEqual({ value: 4975.999, products: 3, low: 2 });
    expect(stockSummary([])).toEqual({ value: 0, products: 0, low: 0 });
  });
});

describe("rows at the boundary", () => {
  const product = {
    id: "p1",
    name: "Pan",
    internal_code: "PAN",
    barcode: null,
    category_name: null,
    purchase_price: 1000,
    sale_price: "1500",
    margin_percent: 33.3,
    total_stock: 2.5,
    minimum_stock: 0,
    unit_code: "kg",
    is_active: true,
  };

  const data = <T>(result: { data: T; error: null } | { data: null; error: unknown }) =>
    result.data;

  it("reads product rows, numeric text included, and fails a malformed answer whole", () => {
    expect(data(checkAnswer(productRows, [product]))).toEqual([
      { ...product, sale_price: 1500, image_path: null },
    ]);
    expect(data(checkAnswer(productRows, null))).toEqual([]);
    expect(checkAnswer(productRows, [product, { ...product, is_active: "yes" }]).error).toEqual({
      message: "Respuesta inesperada.",
      status: 200,
    });
    expect(data(checkAnswer(productRows, { rows: [] }))).toBeNull();
    // A missing price is a failure, never a product at $0.
    const { sale_price: _price, ...priceless } = product;
    expect(data(checkAnswer(productRows, [priceless]))).toBeNull();
    expect(data(checkAnswer(productRows, [{ ...product, sale_price: "abc" }]))).toBeNull();
  });

  it("takes the first detail row, and fails an empty answer", () => {
    const detail = {
      id: "p1",
      name: "Pan",
      internal_code: "PAN",
      barcode: "",
      category_id: null,
      brand: null,
      description: null,
      unit_code: "unidad",
      purchase_price: 0,
      sale_price: 990,
      minimum_stock: 1.5,
      image_path: "b/p1/x.png",
    };
    expect(data(checkAnswer(productDetailRow, [detail]))).toEqual(detail);
    expect(data(checkAnswer(productDetailRow, detail))).toEqual(detail);
    expect(data(checkAnswer(productDetailRow, []))).toBeNull();
    expect(data(checkAnswer(productDetailRow, [{ ...detail, sale_price: null }]))).toBeNull();
  });

  it("reads inventory rows and movements, with no answer as none", () => {
    expect(data(checkAnswer(inventoryRows, null))).toEqual([]);
    expect(data(checkAnswer(movementRows, undefined))).toEqual([]);
    const movement = {
      id: "m1",
      occurred_at: "2026-08-01T03:30:15Z",
      seq: 41,
      product_name: "Pan",
      branch_name: "Casa matriz",
      movement_type: "loss",
      quantity_delta: "-2.5",
      balance_after: 7.5,
      reason: "Merma",
      performed_by_name: null,
    };
    expect(data(checkAnswer(movementRows, [movement]))).toEqual([
      { ...movement, quantity_delta: -2.5 },
    ]);
    expect(data(checkAnswer(movementRows, [{ ...movement, reason: undefined }]))).toBeNull();
    expect(data(checkAnswer(movementRows, [{ ...movement, balance_after: " " }]))).toBeNull();
  });
});
