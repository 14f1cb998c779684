// The point of sale's product list: stock rows of the branch with the business's prices, the search
// over it on every keystroke, and the lookup of a scanned or typed code.
import type { InventoryRow, ProductListRow } from "../catalog/index.ts";

export interface PosProduct extends InventoryRow {
  sale_price: number;
  barcode: string | null;
}

export function mergeProducts(
  stock: readonly InventoryRow[],
  products: readonly ProductListRow[],
): PosProduct[] {
  const byId = new Map(products.map((product) => [product.id, product]));
  return stock.map((row) => {
    const product = byId.get(row.product_id);
    return { ...row, sale_price: product?.sale_price ?? 0, barcode: product?.barcode ?? null };
  });
}

/** Name and code in lower case, made once per list so the filter on each keystroke only compares. */
export function searchKeys(products: readonly PosProduct[]): string[] {
  return products.map((product) =>
    `${product.product_name} ${product.internal_code}`.toLowerCase(),
  );
}

/** Only products with stock; accents count, letter case does not; the barcode is not searched. */
export function filterProducts(
  products: readonly PosProduct[],
  keys: readonly string[],
  search: string,
): PosProduct[] {
  const needle = search.toLowerCase();
  const offered: PosProduct[] = [];
  products.forEach((product, index) => {
    if (product.quantity > 0 && (keys[index] ?? "").includes(needle)) offered.push(product);
  });
  return offered;
}

/** The barcode must match exactly; the business's own code is matched without regard to case. */
export function findByCode(products: readonly PosProduct[], code: string): PosProduct | null {
  // Products stored without a barcode carry an empty one, which an empty code must not match.
  if (code === "") return null;
  const lower = code.toLowerCase();
  return (
    products.find(
      (product) => product.barcode === code || product.internal_code.toLowerCase() === lower,
    ) ?? null
  );
}

export function customerOptionLabel(customer: { name: string; rut: string | null }): string {
  return customer.rut ? `${customer.name} · ${customer.rut}` : customer.name;
}

/** The selected branch stays while it is still listed; otherwise the first one, or none. */
export function chooseBranch(selectedId: string | null, branches: readonly { id: string }[]) {
  if (selectedId !== null && branches.some((branch) => branch.id === selectedId)) return selectedId;
  return branches[0]?.id ?? null;
}
