import { toAmount } from "./money.ts";

// The same Chilean figures as money: decimal comma, thousands point.
const quantityFormat = new Intl.NumberFormat("es-CL", {
  maximumFractionDigits: 3,
  signDisplay: "negative",
});

/** Stock quantities: "2,5 kg", "1.234,5 un", "12 un"; no trailing zeros, nothing shows as "-0". */
export function formatQuantity(
  value: number | string | null | undefined,
  unitCode: string,
): string {
  const number = quantityFormat.format(toAmount(value));
  return unitCode === "" ? number : `${number} ${unitCode}`;
}
