function twoDigits(value: number): string {
  return String(value).padStart(2, "0");
}

/** Today (or the given moment) as "YYYY-MM-DD" in the machine's local time. */
export function localDate(moment: Date = new Date()): string {
  return `${moment.getFullYear()}-${twoDigits(moment.getMonth() + 1)}-${twoDigits(moment.getDate())}`;
}

const calendarDatePattern = /^(\d{4})-(\d{2})-(\d{2})/;

/**
 * A stored calendar date is read as noon local time of that day: no time zone on earth is 12 hours
 * away from it in both directions at once, so the day shown is always the day stored.
 */
export function calendarDateAtNoon(value: string): Date | null {
  const match = calendarDatePattern.exec(value);
  if (!match) return null;
  const [, year, month, day] = match;
  const date = new Date(Number(year), Number(month) - 1, Number(day), 12, 0, 0);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** "2026-08-01" → "01-08-2026" (es-CL order); text that is not a date is shown as it came. */
export function formatDate(value: string): string {
  const date = calendarDateAtNoon(value);
  if (!date) return value;
  return `${twoDigits(date.getDate())}-${twoDigits(date.getMonth() + 1)}-${date.getFullYear()}`;
}

/** A timestamp in local time, es-CL default form: "01-08-2026, 14:05:09" (date, comma, time). */
export function formatDateTime(value: string | Date): string {
  const date = typeof value === "string" ? new Date(value) : value;
  if (Number.isNaN(date.getTime())) return typeof value === "string" ? value : "";
  return date.toLocaleString("es-CL");
}
