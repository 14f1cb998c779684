// The dashboard's period presets and the height of its bars.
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
