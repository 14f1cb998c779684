// The PDF export. The writer and its table layout are large and only this export needs them, so
// they load with the first PDF, never at start.
import { formatMoney } from "../shared/money.ts";
import type { BusinessReport } from "./answers.ts";
import { cellText, type ExportRow } from "./exportRows.ts";
import { reportPeriodLine } from "./periodLine.ts";

export const pdfFooterText =
  "Resultado operacional estimado; no corresponde a ganancia neta contable.";
export const pdfNoRowsText = "No existen registros para el período seleccionado.";

/** 40 points, the table's side and top margins, in millimetres. */
const tableMargin = (40 * 25.4) / 72;

export interface PdfInput {
  tradeName: string;
  period: { from: string; to: string };
  summary: BusinessReport["summary"];
  columns: readonly string[];
  rows: readonly ExportRow[];
}

export async function pdfBytes(input: PdfInput): Promise<Uint8Array> {
  const [{ jsPDF }, { autoTable }] = await Promise.all([
    import("jspdf"),
    import("jspdf-autotable"),
  ]);
  const doc = new jsPDF({ orientation: "portrait", unit: "mm", format: "a4" });
  doc.setFont("helvetica", "normal");

  doc.setFontSize(19);
  doc.setTextColor(18, 61, 51);
  doc.text(input.tradeName.trim() === "" ? "Tendalia" : input.tradeName, 14, 17);

  doc.setFontSize(11);
  doc.setTextColor(80, 96, 89);
  doc.text(reportPeriodLine(input.period), 14, 24);

  const s = input.summary;
  const figures: [string, number, number][] = [
    [`Ingresos: ${formatMoney(s.revenue)}`, 14, 34],
    [`Costo vendido: ${formatMoney(s.cogs)}`, 106, 34],
    [`Ganancia bruta: ${formatMoney(s.gross_profit)}`, 14, 41],
    [`Gastos: ${formatMoney(s.expenses)}`, 106, 41],
    [`Resultado estimado: ${formatMoney(s.estimated_result)}`, 14, 48],
    [`Ventas: ${String(s.sales_count)}`, 106, 48],
  ];
  doc.setFontSize(10);
  doc.setTextColor(20, 30, 26);
  for (const [text, x, y] of figures) doc.text(text, x, y);

  const empty = input.rows.length === 0;
  autoTable(doc, {
    startY: 55,
    head: [empty ? ["Sin datos"] : [...input.columns]],
    body: empty
      ? [[pdfNoRowsText]]
      : input.rows.map((row) => input.columns.map((column) => cellText(row[column]))),
    theme: "plain",
    showHead: "everyPage",
    tableWidth: "auto",
    margin: { top: tableMargin, left: tableMargin, right: tableMargin, bottom: tableMargin },
    styles: {
      font: "helvetica",
      fontSize: 8,
      cellPadding: 2.4,
      overflow: "linebreak",
      halign: "left",
      valign: "top",
    },
    headStyles: { fillColor: [18, 85, 69], textColor: 255, fontStyle: "bold", lineWidth: 0 },
    bodyStyles: { fillColor: 255, textColor: 80, lineWidth: 0.1, lineColor: 200 },
    alternateRowStyles: { fillColor: [244, 248, 246] },
  });

  // The table leaves the writer on the page where it ended: the note goes there only.
  doc.setFont("helvetica", "normal");
  doc.setFontSize(8);
  doc.setTextColor(100, 110, 105);
  doc.text(pdfFooterText, 14, 287);
  return new Uint8Array(doc.output("arraybuffer"));
}
