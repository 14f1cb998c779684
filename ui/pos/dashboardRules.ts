// The dashboard's period presets, the height of its bars and the shape of the summary it shows.
import { decodeRows, isRecord, readNumber, readText, type JsonRecord } from "../shared/decode.ts";
import { localDate } from "../shared/dates.ts";

export const periodPresets = [
  { code: "day", label: "Día" },
  { code: "week", label: "Semana" },
  { code: "month", label: "Mes" },
  { code: "year", label: "Año" },
] as const;

export type PeriodPreset = (typeof periodPresets)[number]["code"];

/** Both ends as local calendar dates; the week starts on Monday. */
export function presetRange(preset: PeriodPreset, today: Date): { from: string; to: string } {
  const to = localDate(today);
  const year = today.getFullYear();
  const month = today.getMonth();
  switch (preset) {
    case "day":
      return { from: to, to };
    case "week": {
      const back = (today.getDay() + 6) % 7;
      return { from: localDate(new Date(year, month, today.getDate() - back, 12)), to };
    }
    case "month":
      return { from: localDate(new Date(year, month, 1, 12)), to };
    case "year":
      return { from: localDate(new Date(year, 0, 1, 12)), to };
  }
}

/** Percent of the chart height; the smallest bar stays visible, a day without sales included. */
export function barHeight(sales: number, largest: number): number {
  return Math.max(3, (sales / Math.max(largest, 1)) * 100);
}

export interface DashboardSummary {
  revenue: number | null;
  change_percent: number | null;
  gross_profit: number | null;
  expenses: number | null;
  estimated_result: number | null;
  daily_sales: { date: string; sales: number }[];
  sale_count: number;
  best_product: { name: string; units: number } | null;
  low_stock: number;
  out_of_stock: number;
  latest_sales: { id: string; number: string; sold_at: string; status: string; total: number }[];
}

function text(row: JsonRecord, key: string): string {
  const value = row[key];
  return typeof value === "number" || typeof value === "string" ? String(value) : "";
}

export function decodeSummary(value: unknown): DashboardSummary | null {
  const row: unknown = Array.isArray(value) ? value[0] : value;
  if (!isRecord(row)) return null;
  const daily = decodeRows(row.daily_sales ?? [], (day) => {
    const date = readText(day, "date");
    return date === null ? null : { date, sales: readNumber(day, "sales") ?? 0 };
  });
  const latest = decodeRows(row.latest_sales ?? [], (sale) => {
    const id = readText(sale, "id");
    return id === null
      ? null
      : {
          id,
          number: text(sale, "number"),
          sold_at: text(sale, "sold_at"),
          status: text(sale, "status"),
          total: readNumber(sale, "total") ?? 0,
        };
  });
  if (daily === null || latest === null) return null;
  const best = isRecord(row.best_product) ? row.best_product : null;
  return {
    revenue: readNumber(row, "revenue"),
    change_percent: readNumber(row, "change_percent"),
    gross_profit: readNumber(row, "gross_profit"),
    expenses: readNumber(row, "expenses"),
    estimated_result: readNumber(row, "estimated_result"),
    daily_sales: daily,
    sale_count: readNumber(row, "sale_count") ?? 0,
    best_product: best ? { name: text(best, "name"), units: readNumber(best, "units") ?? 0 } : null,
    low_stock: readNumber(row, "low_stock") ?? 0,
    out_of_stock: readNumber(row, "out_of_stock") ?? 0,
    latest_sales: latest,
  };
}
