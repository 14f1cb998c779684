// Rows from the backend are checked where they enter the interface, so a screen never renders a
// shape it did not expect. Each reader answers null when the value does not have the expected type.

export type JsonRecord = Record<string, unknown>;

export function isRecord(value: unknown): value is JsonRecord {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function readText(record: JsonRecord, key: string): string | null {
  const value = record[key];
  return typeof value === "string" ? value : null;
}

/** Numbers may travel as numeric text (exact decimals); both forms are accepted. */
export function readNumber(record: JsonRecord, key: string): number | null {
  const value = record[key];
  if (typeof value === "number" && Number.isFinite(value)) return value;
  if (typeof value === "string" && value.trim() !== "" && Number.isFinite(Number(value))) {
    return Number(value);
  }
  return null;
}

export function readBoolean(record: JsonRecord, key: string): boolean | null {
  const value = record[key];
  return typeof value === "boolean" ? value : null;
}

export function readTextList(record: JsonRecord, key: string): string[] | null {
  const value = record[key];
  if (!Array.isArray(value) || !value.every((item) => typeof item === "string")) return null;
  return value as string[];
}

/** Decodes each row; one malformed row fails the whole answer rather than silently vanishing. */
export function decodeRows<T>(
  value: unknown,
  decodeRow: (row: JsonRecord) => T | null,
): T[] | null {
  if (!Array.isArray(value)) return null;
  const rows: T[] = [];
  for (const item of value) {
    const row = isRecord(item) ? decodeRow(item) : null;
    if (row === null) return null;
    rows.push(row);
  }
  return rows;
}
