// The payroll area's public surface: its screen.
export { PayrollScreen } from "./PayrollScreen.tsx";
