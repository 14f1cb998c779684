// The customer register's public surface: its screen, and the RUT rule other areas show RUTs with.
export { CustomersScreen } from "./CustomersScreen.tsx";
export { cleanRut, formatRut, isValidRut } from "./rut.ts";
