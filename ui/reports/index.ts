// The reports area's public surface: its screen.
export { ReportsScreen } from "./ReportsScreen.tsx";
