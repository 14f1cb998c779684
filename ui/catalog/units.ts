/** The units a product is sold in, in the order the product form offers them. */
export const units = [
  { code: "unidad", label: "Unidad" },
  { code: "kg", label: "Kilogramo" },
  { code: "l", label: "Litro" },
  { code: "caja", label: "Caja" },
  { code: "paquete", label: "Paquete" },
] as const;

export type UnitCode = (typeof units)[number]["code"];

export const defaultUnit: UnitCode = "unidad";

export function isUnitCode(code: string): code is UnitCode {
  return units.some((unit) => unit.code === code);
}

/** The form's word for a unit; quantities on screen always show the code itself, never this. */
export function unitLabel(code: string): string {
  return units.find((unit) => unit.code === code)?.label ?? code;
}
