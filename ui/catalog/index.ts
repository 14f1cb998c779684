// The catalog area's public surface: the three screens the route table shows.
export { CategoriesScreen } from "./CategoriesScreen.tsx";
export { InventoryScreen } from "./InventoryScreen.tsx";
export { ProductsScreen } from "./ProductsScreen.tsx";
