const amountFormat = new Intl.NumberFormat("es-CL", {
  maximumFractionDigits: 3,
  // No sign on a value that rounds to zero, so -0.0001 never shows as "$-0".
  signDisplay: "negative",
});

/** Backend amounts may arrive as numeric text; anything that is not a finite number counts as 0. */
export function toAmount(value: number | string | null | undefined): number {
  if (typeof value === "number") return Number.isFinite(value) ? value : 0;
  if (typeof value === "string" && value.trim() !== "") {
    const parsed = Number(value);
    return Number.isFinite(parsed) ? parsed : 0;
  }
  return 0;
}

/** "$" then the es-CL amount; a negative amount keeps its minus after the sign: "$-500". */
export function formatMoney(value: number | string | null | undefined): string {
  return `$${amountFormat.format(toAmount(value))}`;
}
