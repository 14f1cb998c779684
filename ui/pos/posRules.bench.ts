// The point of sale searches its whole product list on every keystroke, in memory; this measures one
// keystroke over 100,000 products (the budget is well under one 16 ms frame, rendering included).
import { bench, describe } from "vitest";
import {
  findByCode,
  indexProducts,
  narrowSearch,
  searchProducts,
  type PosProduct,
  type ProductSearch,
} from "./posRules.ts";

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
const products: PosProduct[] = Array.from({ length: 100_000 }, (_, index) => ({
  product_id: `p${index}`,
  product_name: `${words[index % words.length] ?? ""} ${index} grado ${index % 7}`,
  internal_code: `COD-${index}`,
  quantity: index % 5,
  unit_code: "unidad",
  sale_price: 990 + index,
  barcode: `780${String(index).padStart(10, "0")}`,
}));
const index = indexProducts(products);

describe("search over 100,000 products", () => {
  bench('one keystroke ("gal")', () => {
    searchProducts(products, index, "gal");
  });
  bench('a keystroke that matches one product ("cod-99999")', () => {
    searchProducts(products, index, "cod-99999");
  });
  bench('typing "cod-99999" key by key, each search from the one before', () => {
    let previous: ProductSearch | null = null;
    for (let end = 1; end <= 9; end += 1) {
      previous = narrowSearch(products, index, "cod-99999".slice(0, end), previous);
    }
  });
  bench('typing "cod-99999" key by key, each search over the whole list', () => {
    for (let end = 1; end <= 9; end += 1)
      searchProducts(products, index, "cod-99999".slice(0, end));
  });
  bench("a keystroke that matches nothing", () => {
    searchProducts(products, index, "zzz");
  });
  bench("an empty search (the first screenful with stock)", () => {
    searchProducts(products, index, "");
  });
  bench("a scanned code at the end of the list", () => {
    findByCode(products, "cod-99999");
  });
  bench("building the index when the list arrives", () => {
    indexProducts(products);
  });
});
