import { ArrowLeft, Printer, Undo2 } from "lucide-react";
import { useNavigate, useParams } from "react-router";
import { useBusiness } from "../session/index.ts";
import { CenteredState } from "../shared/blocks/CenteredState.tsx";
import { formatDateTime } from "../shared/dates.ts";
import { formatMoney } from "../shared/money.ts";
import { formatQuantity } from "../shared/quantity.ts";
import { useServerRead } from "../shared/query.ts";
import type { ReceiptPayment } from "./answers.ts";
import { receiptOf } from "./posApi.ts";
import { paymentListLabel } from "./saleMath.ts";
import { isReturnable, saleStatusLabel } from "./saleStatus.ts";

/** An internal sale document, printable on A4 through the engine's print dialog. */
export function ReceiptScreen() {
  const { id } = useParams();
  const navigate = useNavigate();
  const { current, hasPermission } = useBusiness();
  const businessId = current?.business_id ?? null;
  const read = useServerRead(businessId !== null && id ? receiptOf(businessId, id) : null);

  // A sale's status changes with cancellations and returns: an earlier answer is never shown.
  if (read.isPending || (read.isFetching && !read.isFetchedAfterMount)) {
    return <CenteredState text="Preparando comprobante…" />;
  }
  if (read.isError) return <CenteredState text="No fue posible cargar el comprobante." />;
  const receipt = read.data;

  return (
    <div className="receipt-screen">
      <div className="receipt-toolbar no-print">
        <button
          type="button"
          className="button-secondary"
          onClick={() => void navigate("/ventas/historial")}
        >
          <ArrowLeft size={18} aria-hidden="true" /> Volver
        </button>
        {isReturnable(receipt.status) && hasPermission("sales.cancel") ? (
          <button
            type="button"
            className="button-secondary"
            onClick={() => void navigate(`/ventas/${id ?? ""}/devolucion`)}
          >
            <Undo2 size={18} aria-hidden="true" /> Registrar devolución
          </button>
        ) : null}
        <button type="button" className="button-compact" onClick={() => window.print()}>
          <Printer size={18} aria-hidden="true" /> Imprimir o guardar PDF
        </button>
      </div>
      <article className="receipt-paper">
        <header className="receipt-header">
          <span className="brand-mark receipt-mark">TD</span>
          <div className="receipt-business">
            <h1>{receipt.business.trade_name}</h1>
            <p>{receipt.business.legal_name}</p>
            {receipt.business.rut ? <p>{`RUT: ${receipt.business.rut}`}</p> : null}
            {receipt.business.address ? <p>{receipt.business.address}</p> : null}
          </div>
          <div className="receipt-number">
            <span>COMPROBANTE</span>
            <strong>{`N° ${receipt.sale_number}`}</strong>
          </div>
        </header>
        <dl className="receipt-details">
          <div>
            <dt>Fecha</dt>
            <dd>{formatDateTime(receipt.sold_at)}</dd>
          </div>
          <div>
            <dt>Sucursal</dt>
            <dd>{receipt.branch.name}</dd>
          </div>
          <div>
            <dt>Vendedor</dt>
            <dd>{receipt.seller}</dd>
          </div>
          <div>
            <dt>Estado</dt>
            <dd>{saleStatusLabel(receipt.status)}</dd>
          </div>
          {receipt.customer ? (
            <div>
              <dt>Cliente</dt>
              <dd>
                {receipt.customer.name}
                {receipt.customer.rut ? <small>{receipt.customer.rut}</small> : null}
              </dd>
            </div>
          ) : null}
        </dl>
        <div className="receipt-items-wrap">
          <table className="data-table receipt-items">
            <thead>
              <tr>
                <th scope="col">Producto</th>
                <th scope="col" className="receipt-code">
                  Código
                </th>
                <th scope="col">Cant.</th>
                <th scope="col">Precio</th>
                <th scope="col" className="figure-cell">
                  Total
                </th>
              </tr>
            </thead>
            <tbody>
              {receipt.items.map((item, index) => (
                <tr key={index}>
                  <td>{item.product_name}</td>
                  <td className="receipt-code">{item.internal_code}</td>
                  <td>{formatQuantity(item.quantity, "")}</td>
                  <td>{formatMoney(item.unit_price)}</td>
                  <td className="figure-cell">{formatMoney(item.line_total)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
        <div className="receipt-summary">
          <div className="receipt-payments">
            <h2>Pagos</h2>
            {receipt.payments.map((payment, index) => (
              <p key={index}>{paymentText(payment)}</p>
            ))}
            {receipt.rounding !== 0 ? (
              <p>
                <strong>Redondeo</strong>
                {`: ${formatMoney(receipt.rounding)}`}
              </p>
            ) : null}
          </div>
          <div className="receipt-totals">
            <p>
              <span>Subtotal</span> <span>{formatMoney(receipt.subtotal)}</span>
            </p>
            {receipt.discount_amount > 0 ? (
              <p>{`Descuento: -${formatMoney(receipt.discount_amount)}`}</p>
            ) : null}
            <p>{`IVA (${receipt.business.vat_rate}%): ${formatMoney(receipt.tax_amount)}`}</p>
            <p className="receipt-total">
              <span>Total</span> <strong>{formatMoney(receipt.total)}</strong>
            </p>
          </div>
        </div>
        {receipt.notes ? (
          <p className="receipt-notes">
            <strong>Notas:</strong> {receipt.notes}
          </p>
        ) : null}
        {receipt.cancellation_reason ? (
          <p className="receipt-cancelled">{`ANULADA: ${receipt.cancellation_reason}`}</p>
        ) : null}
        <footer className="receipt-footer">
          {receipt.business.receipt_footer ? (
            <>
              <strong>{receipt.business.receipt_footer}</strong>
              <br />
            </>
          ) : null}
          Documento interno, no válido como boleta electrónica tributaria.
        </footer>
      </article>
    </div>
  );
}

function PaymentLabel({ method }: { method: string }) {
  return <strong>{paymentListLabel(method) ?? method}</strong>;
}

function paymentText(payment: ReceiptPayment) {
  const cash =
    payment.method === "cash"
      ? ` · Recibido ${formatMoney(payment.tendered)} · Vuelto ${formatMoney(payment.change_amount)}`
      : "";
  return (
    <>
      <PaymentLabel method={payment.method} />
      {`: ${formatMoney(payment.amount)}${cash}`}
    </>
  );
}
