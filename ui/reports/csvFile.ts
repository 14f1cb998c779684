// The CSV export: BOM, a header line and one line per row, ";" between quoted fields, CR LF between
// lines and none after the last; no rows at all gives an empty file.
import { cellText, type ExportRow } from "./exportRows.ts";

function quoted(text: string): string {
  return `"${text.replaceAll('"', '""')}"`;
}

export function csvText(columns: readonly string[], rows: readonly ExportRow[]): string {
  if (rows.length === 0) return "";
  const lines = [
    columns.map(quoted).join(";"),
    ...rows.map((row) => columns.map((column) => quoted(cellText(row[column]))).join(";")),
  ];
  return `\uFEFF${lines.join("\r\n")}`;
}

export function csvBytes(columns: readonly string[], rows: readonly ExportRow[]): Uint8Array {
  return new TextEncoder().encode(csvText(columns, rows));
}
