import {
  ArrowDown,
  ArrowUp,
  ChartNoAxesCombined,
  CircleDollarSign,
  PackageOpen,
  ReceiptText,
  ShoppingBag,
  Star,
  TrendingUp,
  TriangleAlert,
  Wallet,
} from "lucide-react";
import { useState } from "react";
import { Link } from "react-router";
import type { ReactNode } from "react";
import { BranchSelect, useBranchChoice, useBusiness } from "../session/index.ts";
import { Card } from "../shared/blocks/Card.tsx";
import { CenteredState } from "../shared/blocks/CenteredState.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { ScreenHeading } from "../shared/blocks/ScreenHeading.tsx";
import { calendarDateAtNoon, formatDateTime } from "../shared/dates.ts";
import { formatMoney } from "../shared/money.ts";
import { useServerRead } from "../shared/query.ts";
import { useScreenMessage } from "../shared/screenMessage.ts";
import { rejectedDocumentsOf, rejectedWarning } from "../tax/index.ts";
import type { DashboardSummary } from "./answers.ts";
import { barHeight, periodPresets, presetRange, type PeriodPreset } from "./dashboardRules.ts";
import { dashboardOf } from "./posApi.ts";
import { saleStatusLabel } from "./saleStatus.ts";
import { DateRangeFields } from "../shared/blocks/DateRangeFields.tsx";

/** The home screen of someone with a business: the branch's main figures over a period. */
export function DashboardScreen({ tradeName }: { tradeName: string }) {
  const { error: accessError, current } = useBusiness();
  const rejected = useServerRead(current ? rejectedDocumentsOf(current.business_id) : null);
  const rejectedText = rejectedWarning(rejected.data?.length ?? 0);
  const choice = useBranchChoice();
  const { scope } = choice;
  const [preset, setPreset] = useState<PeriodPreset>("month");
  const [range, setRange] = useState(() => presetRange("month", new Date()));
  const read = useServerRead(scope && dashboardOf(scope.businessId, scope.branchId, range));
  // The figures of the branch stay while another period loads, and under the message of a failed
  // load; another branch's figures never stand in for this one's.
  const branchId = scope?.branchId ?? null;
  const [shown, setShown] = useState<{ branchId: string | null; summary: DashboardSummary }>();
  if (read.data !== undefined && read.data !== shown?.summary) {
    setShown({ branchId, summary: read.data });
  }
  const summary = read.data ?? (shown?.branchId === branchId ? shown.summary : null);
  // A failed load says so until a later one answers.
  const message = useScreenMessage([{ read, text: "No fue posible cargar el dashboard." }]);

  const choosePreset = (code: PeriodPreset) => {
    setPreset(code);
    setRange(presetRange(code, new Date()));
  };

  return (
    <>
      <ScreenHeading
        label="RESUMEN DEL NEGOCIO"
        title={tradeName}
        description="Indicadores financieros y operacionales actualizados."
        actions={<BranchSelect choice={choice} />}
      />
      {rejectedText ? (
        <p className="reason-band" role="alert">
          {rejectedText}{" "}
          <Link to="/ventas/historial?documentos=rechazados">Ver documentos rechazados</Link>
        </p>
      ) : null}
      <div className="dashboard-filters">
        <div className="preset-buttons" role="group" aria-label="Período">
          {periodPresets.map((option) => (
            <button
              key={option.code}
              type="button"
              className={option.code === preset ? "preset-button active" : "preset-button"}
              aria-pressed={option.code === preset}
              onClick={() => choosePreset(option.code)}
            >
              {option.label}
            </button>
          ))}
        </div>
        <DateRangeFields range={range} onChange={setRange} />
      </div>
      <MessageArea text={message.text ?? accessError} />
      {summary ? (
        <SummaryView summary={summary} />
      ) : read.isFetching ? (
        <CenteredState text="Calculando indicadores…" />
      ) : null}
    </>
  );
}

function SummaryView({ summary }: { summary: DashboardSummary }) {
  const largest = Math.max(0, ...summary.daily_sales.map((day) => day.sales));
  const result = summary.estimated_result ?? 0;
  return (
    <>
      <div className="figure-cards">
        <FigureCard
          icon={<CircleDollarSign size={20} aria-hidden="true" />}
          label="Ingresos por ventas"
          amount={summary.revenue}
          line={<ChangeLine percent={summary.change_percent} />}
        />
        <FigureCard
          icon={<TrendingUp size={20} aria-hidden="true" />}
          label="Ganancia bruta estimada"
          amount={summary.gross_profit}
          line="Ventas menos costo vendido"
        />
        <FigureCard
          icon={<Wallet size={20} aria-hidden="true" />}
          label="Gastos operacionales"
          amount={summary.expenses}
          line="Gastos registrados"
        />
        <FigureCard
          icon={<ChartNoAxesCombined size={20} aria-hidden="true" />}
          label="Resultado estimado"
          amount={summary.estimated_result}
          negative={result < 0}
          line="No corresponde a ganancia neta contable"
        />
      </div>
      <div className="dashboard-middle">
        <Card icon={<ReceiptText size={20} aria-hidden="true" />} title=" Ventas por día">
          <div className="bar-chart">
            {summary.daily_sales.map((day) => {
              const date = calendarDateAtNoon(day.date);
              const label = date
                ? `${String(date.getDate()).padStart(2, "0")}-${String(date.getMonth() + 1).padStart(2, "0")}`
                : day.date;
              return (
                <div
                  key={day.date}
                  className="bar-column"
                  title={`${day.date}: ${formatMoney(day.sales)}`}
                >
                  <div className="bar-track">
                    <span className="bar" style={{ height: `${barHeight(day.sales, largest)}%` }} />
                  </div>
                  <span className="bar-label">{label}</span>
                </div>
              );
            })}
          </div>
        </Card>
        <div className="small-cards">
          <SmallCard icon={<ShoppingBag size={18} aria-hidden="true" />} label="Ventas realizadas">
            <strong>{String(summary.sale_count)}</strong>
          </SmallCard>
          <SmallCard icon={<Star size={18} aria-hidden="true" />} label="Producto más vendido">
            <strong>{summary.best_product?.name ?? "Sin datos"}</strong>
            <span>
              {summary.best_product ? `${summary.best_product.units} unidades` : "No hay ventas"}
            </span>
          </SmallCard>
          <SmallCard
            icon={<TriangleAlert size={18} aria-hidden="true" />}
            label="Stock bajo"
            tone="warning"
          >
            <strong>{String(summary.low_stock)}</strong>
          </SmallCard>
          <SmallCard
            icon={<PackageOpen size={18} aria-hidden="true" />}
            label="Agotados"
            tone="danger"
          >
            <strong>{String(summary.out_of_stock)}</strong>
          </SmallCard>
        </div>
      </div>
      <Card icon={<ReceiptText size={20} aria-hidden="true" />} title=" Últimas ventas">
        {summary.latest_sales.length === 0 ? (
          <p className="empty-line">No hay ventas registradas.</p>
        ) : (
          <table className="data-table data-table-dense">
            <thead>
              <tr>
                <th scope="col">Número</th>
                <th scope="col">Fecha</th>
                <th scope="col">Estado</th>
                <th scope="col">Total</th>
              </tr>
            </thead>
            <tbody>
              {summary.latest_sales.map((sale) => (
                <tr key={sale.id}>
                  <td>{`#${sale.number}`}</td>
                  <td>{formatDateTime(sale.sold_at)}</td>
                  <td>{saleStatusLabel(sale.status)}</td>
                  <td>
                    <strong>{formatMoney(sale.total)}</strong>
                    {sale.rounding !== 0 ? (
                      <small className="cell-note">{`Redondeo ${formatMoney(sale.rounding)}`}</small>
                    ) : null}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </Card>
    </>
  );
}

function ChangeLine({ percent }: { percent: number | null }) {
  if (percent === null) return null;
  const up = percent >= 0;
  return (
    <span className={up ? "figure-positive" : "figure-negative"}>
      {up ? <ArrowUp size={14} aria-hidden="true" /> : <ArrowDown size={14} aria-hidden="true" />}
      {`${Math.abs(percent)}% vs. período anterior`}
    </span>
  );
}

function FigureCard(props: {
  icon: ReactNode;
  label: string;
  amount: number | null;
  negative?: boolean;
  line: ReactNode;
}) {
  return (
    <section className="figure-card">
      <span className="summary-card-icon">{props.icon}</span>
      <p className="summary-card-label">{props.label}</p>
      <p className={props.negative ? "figure-amount figure-negative" : "figure-amount"}>
        {formatMoney(props.amount)}
      </p>
      <p className="figure-line">{props.line}</p>
    </section>
  );
}

function SmallCard(props: {
  icon: ReactNode;
  label: string;
  tone?: "warning" | "danger";
  children: ReactNode;
}) {
  return (
    <section className={props.tone ? `small-card small-card-${props.tone}` : "small-card"}>
      <span className="small-card-icon">{props.icon}</span>
      <div>
        <p className="summary-card-label">{props.label}</p>
        <div className="small-card-value">{props.children}</div>
      </div>
    </section>
  );
}
