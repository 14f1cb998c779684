import { toAmount } from "./money.ts";

const quantityFormat = new Intl.NumberFormat("en-US", {
  maximumFractionDigits: 3,
  useGrouping: false,
  signDisplay: "negative",
});

/** Stock quantities: "2.5 kg", "12 un" — decimal point, no grouping, no trailing zeros. */
export function formatQuantity(
  value: number | string | null | undefined,
  unitCode: string,
): string {
  const number = quantityFormat.format(toAmount(value));
  return unitCode === "" ? number : `${number} ${unitCode}`;
}
