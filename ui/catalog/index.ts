// The catalog area's public surface: the three screens the route table shows, and the stock and
// product reads the point of sale builds its product list from, and the public picture address.
export { CategoriesScreen } from "./CategoriesScreen.tsx";
export { InventoryScreen } from "./InventoryScreen.tsx";
export { ProductsScreen } from "./ProductsScreen.tsx";
export { inventoryRow, type InventoryRow, type ProductListRow } from "./answers.ts";
export { listInventory } from "./inventoryApi.ts";
export { listProducts, pictureAddress } from "./productsApi.ts";
