// The CSV export: BOM, a header line and one line per row, ";" between quoted fields, CR LF between
// lines and none after the last; no rows at all gives an empty file. Cells follow the one rule of
// spreadsheet cells (a text that would start a formula gets a leading apostrophe).
import { sheetCellText } from "../shared/sheetCell.ts";
import type { ExportRow } from "./exportRows.ts";

function quoted(text: string): string {
  return `"${text.replaceAll('"', '""')}"`;
}

export function csvText(columns: readonly string[], rows: readonly ExportRow[]): string {
  if (rows.length === 0) return "";
  const lines = [
    columns.map((column) => quoted(sheetCellText(column))).join(";"),
    ...rows.map((row) => columns.map((column) => quoted(sheetCellText(row[column]))).join(";")),
  ];
  return `\uFEFF${lines.join("\r\n")}`;
}

export function csvBytes(columns: readonly string[], rows: readonly ExportRow[]): Uint8Array {
  return new TextEncoder().encode(csvText(columns, rows));
}
