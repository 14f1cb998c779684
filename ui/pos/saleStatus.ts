export const saleStatuses = [
  { code: "completed", label: "Completada" },
  { code: "cancelled", label: "Anulada" },
  { code: "partially_returned", label: "Devuelta parcialmente" },
  { code: "returned", label: "Devuelta" },
] as const;

/** A status this program does not know still shows, as it came, rather than an empty cell. */
export function saleStatusLabel(code: string): string {
  return saleStatuses.find((status) => status.code === code)?.label ?? code;
}

/** Units can still come back from these. */
export function isReturnable(status: string): boolean {
  return status === "completed" || status === "partially_returned";
}
