import { formatDate } from "../shared/dates.ts";

/** "Reporte del 01-08-2026 al 31-08-2026": the PDF's period line and the print header. */
export function reportPeriodLine(period: { from: string; to: string }): string {
  return `Reporte del ${formatDate(period.from)} al ${formatDate(period.to)}`;
}
