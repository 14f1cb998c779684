// What the three export files hold: the active tab's rows, keyed by their column names in column
// order, built from the loaded report. Numeric sources go in as plain numbers, text as it came.
import { paymentListLabel } from "../pos/index.ts";
import type { BusinessReport } from "./answers.ts";

export type ReportTab = "products" | "payments" | "inventory";

export const reportTabs: readonly { code: ReportTab; label: string }[] = [
  { code: "products", label: "Productos" },
  { code: "payments", label: "Medios de pago" },
  { code: "inventory", label: "Inventario" },
];

export function isReportTab(value: string | null): value is ReportTab {
  return reportTabs.some((tab) => tab.code === value);
}

export type ExportValue = string | number | null | undefined;
export type ExportRow = Record<string, ExportValue>;

export const exportColumns: Record<ReportTab, readonly string[]> = {
  products: ["Producto", "Unidades", "Ingresos", "Costo", "Ganancia bruta"],
  payments: ["Medio de pago", "Operaciones", "Total", "Devoluciones", "Neto"],
  inventory: ["Código", "Producto", "Stock", "Mínimo", "Estado", "Valor inventario"],
};

/** The list label of the five methods; any other code is written as the code itself. */
export function exportedMethod(code: string): string {
  return paymentListLabel(code) ?? code;
}

export function exportRows(report: BusinessReport | null, tab: ReportTab): ExportRow[] {
  if (!report) return [];
  switch (tab) {
    case "products":
      return report.products.map((row) => ({
        Producto: row.name,
        Unidades: Number(row.units),
        Ingresos: Number(row.revenue),
        Costo: Number(row.cost),
        "Ganancia bruta": Number(row.gross_profit),
      }));
    case "payments":
      return report.payments.map((row) => ({
        "Medio de pago": exportedMethod(row.method),
        Operaciones: Number(row.count),
        Total: Number(row.amount),
        Devoluciones: Number(row.refunded),
        Neto: Number(row.net),
      }));
    case "inventory":
      return report.inventory.map((row) => ({
        Código: row.code,
        Producto: row.name,
        Stock: Number(row.quantity),
        Mínimo: Number(row.minimum_stock),
        Estado: row.status,
        "Valor inventario": Number(row.value),
      }));
  }
}

export type ExportFormat = "csv" | "xls" | "pdf";

export const mediaTypes: Record<ExportFormat, string> = {
  csv: "text/csv;charset=utf-8",
  xls: "application/vnd.ms-excel",
  pdf: "application/pdf",
};

/** reporte-products-2026-08-01-2026-08-31.pdf */
export function exportFileName(
  tab: ReportTab,
  period: { from: string; to: string },
  format: ExportFormat,
): string {
  return `reporte-${tab}-${period.from}-${period.to}.${format}`;
}

/**
 * A value as a cell's text: numbers in their shortest form that reads back as the same number, with
 * "." as decimal point and no grouping (JavaScript's own number text); absent values empty. The
 * PDF's text; the files spreadsheet programs open take theirs from `sheetCellText`.
 */
export function cellText(value: ExportValue): string {
  if (value === null || value === undefined) return "";
  return typeof value === "number" ? String(value) : value;
}
