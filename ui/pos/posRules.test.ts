import { describe, expect, it } from "vitest";
import { barHeight, presetRange } from "./dashboardRules.ts";
import {
  customerOptionLabel,
  filterProducts,
  findByCode,
  mergeProducts,
  searchKeys,
} from "./posRules.ts";

const stockRow = (
  product_id: string,
  product_name: string,
  internal_code: string,
  quantity: number,
) => ({
  product_id,
  product_name,
  internal_code,
  quantity,
  unit_code: "unidad",
  minimum_stock: 0,
  is_low_stock: false,
  is_out_of_stock: quantity <= 0,
  inventory_value: 0,
});

const listRow = (id: string, sale_price: number, barcode: string | null) => ({
  id,
  name: id,
  internal_code: id,
  barcode,
  category_name: null,
  purchase_price: 0,
  sale_price,
  margin_percent: 0,
  total_stock: 0,
  minimum_stock: 0,
  unit_code: "unidad",
  is_active: true,
  image_path: null,
});

describe("point-of-sale product list", () => {
  const products = mergeProducts(
    [
      stockRow("cafe", "Café molido", "ABC-01", 4),
      stockRow("pan", "Pan amasado", "PAN-1", 0),
      stockRow("sin-precio", "Yerba", "YER-1", 2),
    ],
    [listRow("cafe", 4990, "7801234567890"), listRow("pan", 1200, "")],
  );
  const keys = searchKeys(products);

  it("takes price and barcode from the products, 0 and null when the product has no row", () => {
    expect(products.map((row) => [row.sale_price, row.barcode])).toEqual([
      [4990, "7801234567890"],
      [1200, ""],
      [0, null],
    ]);
  });

  it.each([
    ["", ["cafe", "sin-precio"]],
    ["CAFÉ", ["cafe"]],
    ["cafe", []],
    ["molido abc", ["cafe"]],
    ["7801234", []],
    ["pan", []],
  ])("search %j offers %j", (search, ids) => {
    expect(filterProducts(products, keys, search).map((row) => row.product_id)).toEqual(ids);
  });

  it.each([
    ["7801234567890", "cafe"],
    ["abc-01", "cafe"],
    ["pan-1", "pan"],
    ["999", null],
    ["", null],
  ])("code %j finds %j", (code, id) => {
    expect(findByCode(products, code)?.product_id ?? null).toBe(id);
  });

  it("lists a customer without a rut by name alone", () => {
    expect(customerOptionLabel({ name: "Ana", rut: null })).toBe("Ana");
    expect(customerOptionLabel({ name: "Ana", rut: "12.345.678-5" })).toBe("Ana · 12.345.678-5");
  });
});

describe("dashboard", () => {
  it.each([
    ["week", new Date(2026, 2, 22, 10), "2026-03-16", "2026-03-22"], // a Sunday
    ["week", new Date(2026, 2, 16, 10), "2026-03-16", "2026-03-16"], // a Monday
    ["year", new Date(2026, 2, 31, 10), "2026-01-01", "2026-03-31"],
    ["month", new Date(2026, 2, 31, 23), "2026-03-01", "2026-03-31"],
    ["day", new Date(2026, 2, 31, 0, 5), "2026-03-31", "2026-03-31"],
  ] as const)("%s on %s", (preset, today, from, to) => {
    expect(presetRange(preset, today)).toEqual({ from, to });
  });

  it("keeps every bar visible and scales the rest to the largest day", () => {
    expect([0, 0].map((sales) => barHeight(sales, 0))).toEqual([3, 3]);
    expect([500, 1000, 10].map((sales) => barHeight(sales, 1000))).toEqual([50, 100, 3]);
  });
});
