// The supplier register's public surface: its screen, and the choice other screens offer.
export { SuppliersScreen } from "./SuppliersScreen.tsx";
export { activeSuppliersOf, type SupplierChoice } from "./suppliersApi.ts";
