// The spreadsheet export: one line of HTML saved as .xls, which spreadsheet programs open as a
// table. Only &, < and > are escaped, in the title and the cells; cells follow the one rule of
// spreadsheet cells (a text that would start a formula gets a leading apostrophe).
import { sheetCellText } from "../shared/sheetCell.ts";
import type { ExportRow } from "./exportRows.ts";

function escaped(text: string): string {
  return text.replaceAll("&", "&amp;").replaceAll("<", "&lt;").replaceAll(">", "&gt;");
}

export function spreadsheetHtml(
  tradeName: string,
  columns: readonly string[],
  rows: readonly ExportRow[],
): string {
  const headCells =
    rows.length === 0 ? "" : columns.map((c) => `<th>${escaped(sheetCellText(c))}</th>`).join("");
  const bodyRows = rows
    .map(
      (row) =>
        `<tr>${columns.map((c) => `<td>${escaped(sheetCellText(row[c]))}</td>`).join("")}</tr>`,
    )
    .join("");
  return (
    `<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>` +
    `<h1>${escaped(`Reporte ${tradeName}`)}</h1>` +
    `<table border="1"><thead><tr>${headCells}</tr></thead><tbody>${bodyRows}</tbody></table>` +
    `</body></html>`
  );
}

export function spreadsheetBytes(
  tradeName: string,
  columns: readonly string[],
  rows: readonly ExportRow[],
): Uint8Array {
  return new TextEncoder().encode(spreadsheetHtml(tradeName, columns, rows));
}
