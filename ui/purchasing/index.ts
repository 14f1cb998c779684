// The purchasing area's public surface: the purchases screen the route table shows.
export { PurchasesScreen } from "./PurchasesScreen.tsx";
