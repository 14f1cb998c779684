// The expenses area's public surface: its screen.
export { ExpensesScreen } from "./ExpensesScreen.tsx";
