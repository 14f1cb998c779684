// The payment-link area's public surface: its screen.
export { PaymentsScreen } from "./PaymentsScreen.tsx";
