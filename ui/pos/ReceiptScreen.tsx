import { ArrowLeft, Printer, ReceiptText, Undo2 } from "lucide-react";
import { useNavigate, useParams, useSearchParams } from "react-router";
import { useBusiness } from "../session/index.ts";
import { ShareReceipt } from "../receipts/index.ts";
import { Badge } from "../shared/blocks/Badge.tsx";
import { CenteredState } from "../shared/blocks/CenteredState.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { formatDateTime } from "../shared/dates.ts";
import { formatMoney } from "../shared/money.ts";
import { formatQuantity } from "../shared/quantity.ts";
import { useServerRead } from "../shared/query.ts";
import { useScreenMessage } from "../shared/screenMessage.ts";
import {
  DocumentPaper,
  ReceiverBlock,
  TaxBox,
  TaxStamp,
  documentName,
  documentStatusLabel,
  documentStatusTone,
  facturaType,
  readIssuedDocument,
  saleDocumentsOf,
  type SaleDocument,
} from "../tax/index.ts";
import type { ReceiptPayment } from "./answers.ts";
import { receiptOf } from "./posApi.ts";
import { paymentListLabel } from "./saleMath.ts";
import { isReturnable, saleStatusLabel } from "./saleStatus.ts";
import { hasReceiptPrinter, printTicket } from "./printer.ts";
import { ticketFromReceipt } from "./ticket.ts";
import { TicketPrintNotice, useTicketPrinter } from "./TicketPrinting.tsx";

/**
 * The print dialog on an 80 mm roll: the page is as wide as the roll and as long as the receipt,
 * set only while the dialog is open so that the A4 print stays as it is.
 */
function printOnRoll() {
  const root = document.documentElement;
  root.classList.add("print-roll");
  const paper = document.querySelector(".receipt-paper");
  const heightMm = Math.ceil(((paper?.getBoundingClientRect().height ?? 1000) * 25.4) / 96) + 8;
  const page = document.createElement("style");
  page.textContent = `@page { size: 80mm ${heightMm}mm; margin: 4mm 2mm; }`;
  document.head.append(page);
  const done = () => {
    root.classList.remove("print-roll");
    page.remove();
  };
  window.addEventListener("afterprint", done, { once: true });
  window.print();
}

function documentKey(document: { document_type: number; folio: number }): string {
  return `${document.document_type}-${document.folio}`;
}

/**
 * A sale printable on A4 through the engine's print dialog: its electronic tax document where it has
 * one (and any credit note issued against it), an internal sale document where it has none.
 */
export function ReceiptScreen() {
  const { id } = useParams();
  const navigate = useNavigate();
  const [params, setParams] = useSearchParams();
  const { current, hasPermission } = useBusiness();
  const businessId = current?.business_id ?? null;
  const printer = useTicketPrinter();
  const message = useScreenMessage();
  const read = useServerRead(
    businessId !== null && id
      ? {
          ...receiptOf(businessId, id),
          // A document is signed moments after its sale: until then the stamp is asked for again.
          refetchInterval: (query) => {
            const document = query.state.data?.document;
            return document && !document.ted ? 2000 : false;
          },
        }
      : null,
  );
  const hasDocument = read.data?.document != null;
  const documents = useServerRead(
    businessId !== null && id && hasDocument ? saleDocumentsOf(businessId, id) : null,
  );

  // A sale's status changes with cancellations and returns: an earlier answer is never shown.
  if (read.isPending || (read.isFetching && !read.isFetchedAfterMount)) {
    return <CenteredState text="Preparando comprobante…" />;
  }
  if (read.isError) return <CenteredState text="No fue posible cargar el comprobante." />;
  const receipt = read.data;
  const own = receipt.document;
  const saleDocuments = documents.data ?? [];
  const ownRow =
    own === null ? undefined : saleDocuments.find((row) => documentKey(row) === documentKey(own));
  const ownIssued = ownRow ? readIssuedDocument(ownRow.document_xml) : null;
  const chosen = params.get("documento");
  const shownOther =
    own !== null && chosen !== null && chosen !== documentKey(own)
      ? saleDocuments.find((row) => documentKey(row) === chosen)
      : undefined;
  const choose = (row: SaleDocument) =>
    setParams(
      own !== null && documentKey(row) === documentKey(own) ? {} : { documento: documentKey(row) },
      {
        replace: true,
      },
    );
  const emitterRut = receipt.business.rut || ownIssued?.emitter.rut || "";
  const shownKey = shownOther ? documentKey(shownOther) : own ? documentKey(own) : null;
  // How the shown document stands with the tax authority (on screen only, never printed).
  const standing = shownOther ?? ownRow ?? own;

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
        {hasReceiptPrinter() ? (
          <button
            type="button"
            className="button-compact"
            disabled={printer.state.status === "printing"}
            onClick={() =>
              void printer.run(() =>
                receipt.document && !receipt.document.ted
                  ? Promise.reject(new Error("el documento tributario aún no está firmado"))
                  : printTicket(ticketFromReceipt(receipt), false),
              )
            }
          >
            <ReceiptText size={18} aria-hidden="true" /> Imprimir boleta
          </button>
        ) : (
          <button type="button" className="button-secondary" onClick={printOnRoll}>
            <ReceiptText size={18} aria-hidden="true" /> Imprimir en 80 mm
          </button>
        )}
        <button type="button" className="button-compact" onClick={() => window.print()}>
          <Printer size={18} aria-hidden="true" /> Imprimir o guardar PDF
        </button>
      </div>
      <TicketPrintNotice printer={printer} />
      <ShareReceipt
        saleId={id ?? ""}
        tradeName={receipt.business.trade_name}
        receiptName={
          own
            ? `${documentName(own.document_type)} N° ${own.folio}`
            : `Comprobante N° ${receipt.sale_number}`
        }
        say={message.say}
      />
      <div className="no-print">
        <MessageArea text={message.text} />
      </div>
      {standing && standing.status !== "" ? (
        <p className="receipt-documents no-print" role="status">
          <span>Estado ante el SII:</span>
          <Badge tone={documentStatusTone(standing.status)}>
            {documentStatusLabel(standing.status)}
          </Badge>
          {standing.status_detail ? <span>{standing.status_detail}</span> : null}
        </p>
      ) : null}
      {saleDocuments.length > 1 ? (
        <nav className="receipt-documents no-print" aria-label="Documentos de la venta">
          <span>Documentos de la venta:</span>
          {saleDocuments.map((row) => {
            const key = documentKey(row);
            const pressed = key === shownKey;
            return (
              <button
                key={key}
                type="button"
                className={pressed ? "button-compact" : "button-secondary"}
                aria-pressed={pressed}
                onClick={() => choose(row)}
              >
                {`${documentName(row.document_type)} N° ${row.folio}`}
              </button>
            );
          })}
        </nav>
      ) : null}
      {shownOther && own ? (
        <DocumentPaper
          business={{ ...receipt.business, rut: emitterRut }}
          document={shownOther}
          resolutionNumber={own.resolution_number}
          resolutionDate={own.resolution_date}
        />
      ) : (
        <article className="receipt-paper">
          <header className="receipt-header">
            <span className="brand-mark receipt-mark">TD</span>
            <div className="receipt-business">
              <h1>{receipt.business.trade_name}</h1>
              <p>{receipt.business.legal_name}</p>
              {ownIssued?.emitter.giro ? <p>{ownIssued.emitter.giro}</p> : null}
              {receipt.business.rut ? <p>{`RUT: ${receipt.business.rut}`}</p> : null}
              {receipt.business.address ? <p>{receipt.business.address}</p> : null}
            </div>
            {own ? (
              <TaxBox rut={emitterRut} documentType={own.document_type} folio={own.folio} />
            ) : (
              <div className="receipt-number">
                <span>COMPROBANTE</span>
                <strong>{`N° ${receipt.sale_number}`}</strong>
              </div>
            )}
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
            {own ? (
              <div>
                <dt>Venta</dt>
                <dd>{`N° ${receipt.sale_number}`}</dd>
              </div>
            ) : null}
          </dl>
          {own?.document_type === facturaType && ownIssued ? (
            <ReceiverBlock receiver={ownIssued.receiver} />
          ) : null}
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
          {own ? (
            <TaxStamp
              ted={own.ted}
              resolutionNumber={own.resolution_number}
              resolutionDate={own.resolution_date}
            />
          ) : null}
          {own === null || receipt.business.receipt_footer ? (
            <footer className="receipt-footer">
              {receipt.business.receipt_footer ? (
                <strong>{receipt.business.receipt_footer}</strong>
              ) : null}
              {receipt.business.receipt_footer && own === null ? <br /> : null}
              {own === null
                ? "Documento interno, no válido como boleta electrónica tributaria."
                : null}
            </footer>
          ) : null}
        </article>
      )}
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
