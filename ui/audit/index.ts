// The audit area's public surface: its screen.
export { AuditScreen } from "./AuditScreen.tsx";
