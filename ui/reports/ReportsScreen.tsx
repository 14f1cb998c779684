import { Download, FileSpreadsheet, Printer, RefreshCw } from "lucide-react";
import { useEffect, useState } from "react";
import { useSearchParams } from "react-router";
import { paymentListLabel } from "../pos/index.ts";
import { BranchSelect, useBranchChoice, useBusiness } from "../session/index.ts";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { ScreenHeading } from "../shared/blocks/ScreenHeading.tsx";
import { formatMoney } from "../shared/money.ts";
import { useServerRead } from "../shared/query.ts";
import type { BusinessReport } from "./answers.ts";
import { csvBytes } from "./csvFile.ts";
import {
  exportColumns,
  exportFileName,
  exportRows,
  mediaTypes,
  reportTabs,
  type ExportFormat,
  type ReportTab,
} from "./exportRows.ts";
import { reportPeriodLine } from "./periodLine.ts";
import { businessReportOf, recordReportExport, type ReportPeriod } from "./reportsApi.ts";
import { initialReportView } from "./reportView.ts";
import { saveReportFile } from "./saveFile.ts";
import { spreadsheetBytes } from "./spreadsheetFile.ts";
import { DateRangeFields } from "../shared/blocks/DateRangeFields.tsx";

const loadFailedText = "No fue posible generar el reporte.";

interface Asked extends ReportPeriod {
  branchId: string;
}

interface Shown {
  businessId: string;
  branchId: string;
  period: ReportPeriod;
  report: BusinessReport;
}

/** The business report of one branch over a period, with its three export files. */
export function ReportsScreen() {
  const { current } = useBusiness();
  const businessId = current?.business_id ?? null;
  const tradeName = current?.trade_name ?? "";
  const [params] = useSearchParams();
  const [initial] = useState(() => initialReportView(params, new Date()));
  const choice = useBranchChoice();
  const { select } = choice;
  useEffect(() => {
    if (initial.branchId !== null) select(initial.branchId);
  }, [initial.branchId, select]);

  const [range, setRange] = useState<ReportPeriod>({ from: initial.from, to: initial.to });
  const [tab, setTab] = useState<ReportTab>(initial.tab);
  // A branch given by the address loads at once; otherwise the first selection from the list does.
  const [asked, setAsked] = useState<Asked | null>(
    initial.branchId === null ? null : { branchId: initial.branchId, ...range },
  );
  const branchesLoaded = choice.waitsFor.read.data !== undefined;
  const [loadedFor, setLoadedFor] = useState<string | null>(initial.branchId);
  if (branchesLoaded && choice.selectedId !== null && choice.selectedId !== loadedFor) {
    setLoadedFor(choice.selectedId);
    setAsked({ branchId: choice.selectedId, ...range });
  }

  const read = useServerRead(
    businessId === null || asked === null
      ? null
      : businessReportOf(businessId, asked.branchId, { from: asked.from, to: asked.to }),
  );
  // The last report stays usable (and exportable) under a failed load, of whatever period it was.
  const [shown, setShown] = useState<Shown | null>(null);
  if (
    businessId !== null &&
    asked !== null &&
    read.data !== undefined &&
    read.data !== shown?.report
  ) {
    setShown({
      businessId,
      branchId: asked.branchId,
      period: { from: asked.from, to: asked.to },
      report: read.data,
    });
  }
  const loaded = shown !== null && shown.businessId === businessId ? shown : null;
  // Once a load failed, its sentence stays until the screen is left, even beside a later report.
  const [failed, setFailed] = useState(false);
  if (read.isError && !failed) setFailed(true);
  const busy = read.isFetching;

  const refresh = () => {
    const branchId = choice.selectedId;
    if (businessId === null || branchId === null) return;
    if (asked?.branchId === branchId && asked.from === range.from && asked.to === range.to) {
      void read.refetch();
    } else {
      setAsked({ branchId, ...range });
    }
  };

  const save = async (format: ExportFormat) => {
    if (!loaded) return;
    const columns = exportColumns[tab];
    const rows = exportRows(loaded.report, tab);
    let bytes: Uint8Array;
    try {
      if (format === "csv") bytes = csvBytes(columns, rows);
      else if (format === "xls") bytes = spreadsheetBytes(tradeName, columns, rows);
      else {
        const { pdfBytes } = await import("./pdfFile.ts");
        bytes = await pdfBytes({
          tradeName,
          period: loaded.period,
          summary: loaded.report.summary,
          columns,
          rows,
        });
      }
    } catch {
      // A writer that cannot be loaded leaves the screen as it was.
      return;
    }
    // The export is told to the audit log first; a log that cannot hear it does not stop the file.
    await recordReportExport(loaded.businessId, {
      report: tab,
      format,
      branchId: loaded.branchId,
      ...loaded.period,
    });
    await saveReportFile(exportFileName(tab, loaded.period, format), bytes, mediaTypes[format]);
  };

  return (
    <div className="report-screen">
      <ScreenHeading
        label="ANÁLISIS"
        title="Reportes"
        description="Resultados financieros, comerciales y de inventario."
        actions={
          <>
            <button
              type="button"
              className="button-secondary"
              disabled={!loaded}
              onClick={() => void save("csv")}
            >
              <Download size={18} aria-hidden="true" /> CSV
            </button>
            <button
              type="button"
              className="button-secondary"
              disabled={!loaded}
              onClick={() => void save("xls")}
            >
              <FileSpreadsheet size={18} aria-hidden="true" /> Excel
            </button>
            <button
              type="button"
              className="button-compact"
              disabled={!loaded}
              onClick={() => void save("pdf")}
            >
              <Printer size={18} aria-hidden="true" /> Descargar PDF
            </button>
          </>
        }
      />
      <div className="dashboard-filters report-filters no-print">
        <DateRangeFields range={range} onChange={setRange} />
        <div className="date-field">
          <span aria-hidden="true">Sucursal</span>
          <BranchSelect choice={choice} />
        </div>
        <button type="button" className="button-compact" disabled={busy} onClick={refresh}>
          <RefreshCw size={18} aria-hidden="true" /> {busy ? "Generando…" : "Actualizar"}
        </button>
      </div>
      <MessageArea text={failed ? loadFailedText : null} />
      {loaded ? (
        <ReportView
          tradeName={tradeName}
          period={loaded.period}
          report={loaded.report}
          tab={tab}
          onTab={setTab}
        />
      ) : null}
    </div>
  );
}

function ReportView(props: {
  tradeName: string;
  period: ReportPeriod;
  report: BusinessReport;
  tab: ReportTab;
  onTab: (tab: ReportTab) => void;
}) {
  const { summary } = props.report;
  return (
    <div className="report">
      <header className="report-print-header">
        <h1>{props.tradeName}</h1>
        <p>{reportPeriodLine(props.period)}</p>
      </header>
      <div className="report-summary">
        <SummaryFigure label="Ingresos" figure={formatMoney(summary.revenue)} />
        <SummaryFigure label="Costo vendido" figure={formatMoney(summary.cogs)} />
        <SummaryFigure label="Ganancia bruta" figure={formatMoney(summary.gross_profit)} />
        <SummaryFigure label="Gastos" figure={formatMoney(summary.expenses)} />
        <SummaryFigure label="Resultado estimado" figure={formatMoney(summary.estimated_result)} />
        <SummaryFigure label="Ventas" figure={String(summary.sales_count)} />
      </div>
      <div className="report-tabs no-print" role="tablist" aria-label="Detalle">
        {reportTabs.map((option) => (
          <button
            key={option.code}
            type="button"
            role="tab"
            aria-selected={option.code === props.tab}
            className={option.code === props.tab ? "report-tab active" : "report-tab"}
            onClick={() => props.onTab(option.code)}
          >
            {option.label}
          </button>
        ))}
      </div>
      <section className="card report-table" role="tabpanel">
        <div className="card-body">
          <DetailTable report={props.report} tab={props.tab} />
        </div>
      </section>
      {props.tab === "payments" ? (
        <p className="report-note">
          {`Total: lo cobrado con cada medio en las ventas del período (las anuladas no cuentan). ` +
            `Devoluciones: lo reembolsado con ese medio por devoluciones de esas ventas. ` +
            `Neto: total menos devoluciones; el de efectivo incluye el redondeo de la Ley 20.956 ` +
            `(${formatMoney(props.report.cash_rounding)} en el período) y cuadra con la caja.`}
        </p>
      ) : null}
      <p className="report-note">
        El resultado mostrado es una estimación operacional y no corresponde a ganancia neta
        contable.
      </p>
    </div>
  );
}

function SummaryFigure({ label, figure }: { label: string; figure: string }) {
  return (
    <section className="report-figure">
      <p className="summary-card-label">{label}</p>
      <p className="report-figure-value">{figure}</p>
    </section>
  );
}

const emptyTabText = "No existen registros para el período seleccionado.";

function DetailTable({ report, tab }: { report: BusinessReport; tab: ReportTab }) {
  const headings: Record<ReportTab, readonly string[]> = {
    products: ["Producto", "Unidades", "Ingresos", "Costo", "Ganancia bruta"],
    payments: ["Medio de pago", "Operaciones", "Total", "Devoluciones", "Neto"],
    inventory: ["Código", "Producto", "Stock", "Mínimo", "Estado", "Valor"],
  };
  const count = report[tab].length;
  if (count === 0) return <p className="empty-line">{emptyTabText}</p>;
  return (
    <table className="data-table data-table-dense data-table-stack">
      <thead>
        <tr>
          {headings[tab].map((heading) => (
            <th key={heading} scope="col">
              {heading}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {tab === "products"
          ? report.products.map((row, index) => (
              <tr key={`${row.name}-${index}`}>
                <td className="stack-title">
                  <strong>{row.name}</strong>
                </td>
                <td data-label="Unidades">{String(row.units)}</td>
                <td data-label="Ingresos">{formatMoney(row.revenue)}</td>
                <td data-label="Costo">{formatMoney(row.cost)}</td>
                <td data-label="Ganancia bruta">{formatMoney(row.gross_profit)}</td>
              </tr>
            ))
          : null}
        {tab === "payments"
          ? report.payments.map((row) => (
              <tr key={row.method}>
                <td className="stack-title">
                  <strong>{paymentListLabel(row.method) ?? row.method}</strong>
                </td>
                <td data-label="Operaciones">{String(row.count)}</td>
                <td data-label="Total">{formatMoney(row.amount)}</td>
                <td data-label="Devoluciones">{formatMoney(row.refunded)}</td>
                <td data-label="Neto">{formatMoney(row.net)}</td>
              </tr>
            ))
          : null}
        {tab === "inventory"
          ? report.inventory.map((row, index) => (
              <tr key={`${row.code}-${index}`}>
                <td data-label="Código">{row.code}</td>
                <td className="stack-title">
                  <strong>{row.name}</strong>
                </td>
                <td data-label="Stock">{String(row.quantity)}</td>
                <td data-label="Mínimo">{String(row.minimum_stock)}</td>
                <td data-label="Estado">{row.status}</td>
                <td data-label="Valor">{formatMoney(row.value)}</td>
              </tr>
            ))
          : null}
      </tbody>
    </table>
  );
}
