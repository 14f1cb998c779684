// The point of sale filters its whole product list on every keystroke, in memory; this measures one
// keystroke over 10,000 products (the budget is well under one 16 ms frame).
import { bench, describe } from "vitest";
import { filterProducts, searchKeys, type PosProduct } from "./posRules.ts";

const words = [
  "Arroz",
  "Café",
  "Té",
  "Galletas",
  "Leche",
  "Queso",
  "Pan",
  "Aceite",
  "Yerba",
  "Jugo",
];
const products: PosProduct[] = Array.from({ length: 10_000 }, (_, index) => ({
  product_id: `p${index}`,
  product_name: `${words[index % words.length] ?? ""} ${index} grado ${index % 7}`,
  internal_code: `COD-${index}`,
  quantity: index % 5,
  unit_code: "unidad",
  minimum_stock: 1,
  is_low_stock: false,
  is_out_of_stock: index % 5 === 0,
  inventory_value: 0,
  sale_price: 990 + index,
  barcode: `780${String(index).padStart(10, "0")}`,
}));
const keys = searchKeys(products);

describe("search over 10,000 products", () => {
  bench('one keystroke ("gal")', () => {
    filterProducts(products, keys, "gal");
  });
  bench("an empty search (every product with stock)", () => {
    filterProducts(products, keys, "");
  });
  bench("building the search keys when the list arrives", () => {
    searchKeys(products);
  });
});
