// The point of sale's public surface: its screens, the top bar's sync indicator and the scanner
// button the shell places on the point-of-sale route.
export { CashScreen } from "./CashScreen.tsx";
export { DashboardScreen } from "./DashboardScreen.tsx";
export { PosScreen } from "./PosScreen.tsx";
export { PrinterCard } from "./PrinterCard.tsx";
export { ReceiptScreen } from "./ReceiptScreen.tsx";
export { ReturnScreen } from "./ReturnScreen.tsx";
export { SalesHistoryScreen } from "./SalesHistoryScreen.tsx";
export { ScanLauncher } from "./ScannerDialog.tsx";
export { SyncIndicator } from "./SyncIndicator.tsx";
// The payment methods of the whole system: expenses are paid with the same ones.
export { paymentListLabel, paymentMethods } from "./saleMath.ts";
// How a sale is totalled: the storefront shows an order's total by the same steps.
export { computeSaleTotals, roundToCents } from "./saleMath.ts";
// Cash to the nearest ten pesos, as the business has it: online orders paid in cash follow it.
export { roundCash } from "./saleMath.ts";
export { taxSettingsOf } from "./posApi.ts";
