import type { UseQueryResult } from "@tanstack/react-query";
import { Ban, Eye, FileText, Printer, ReceiptText, Search } from "lucide-react";
import { useId, useState } from "react";
import { useNavigate, useSearchParams } from "react-router";
import { BranchSelect, useBranchChoice, useBusiness } from "../session/index.ts";
import { Badge } from "../shared/blocks/Badge.tsx";
import { Card } from "../shared/blocks/Card.tsx";
import { DialogForm } from "../shared/blocks/DialogForm.tsx";
import { DialogFrame } from "../shared/blocks/DialogFrame.tsx";
import { Field, Switch } from "../shared/blocks/Field.tsx";
import { LoadMore } from "../shared/blocks/LoadMore.tsx";
import { ShareReceipt } from "../receipts/index.ts";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { ReadState } from "../shared/blocks/ReadState.tsx";
import { ScreenHeading } from "../shared/blocks/ScreenHeading.tsx";
import { formatDateTime } from "../shared/dates.ts";
import { formatMoney } from "../shared/money.ts";
import { usePagedRead } from "../shared/pagedRead.ts";
import { formatQuantity } from "../shared/quantity.ts";
import { useServerRead, useServerWrite } from "../shared/query.ts";
import { useScreenMessage } from "../shared/screenMessage.ts";
import {
  documentName,
  documentStatusLabel,
  documentStatusTone,
  rejectedDocumentsOf,
  resendTaxDocument,
  type RejectedDocument,
} from "../tax/index.ts";
import type { SaleItemRow, SaleRow } from "./answers.ts";
import { PendingSales } from "./PendingSales.tsx";
import { cancelSale, posBranchesOf, saleItemsOf, salesOfBranch } from "./posApi.ts";
import { saleNumberOf } from "./posRules.ts";
import { paymentListLabel } from "./saleMath.ts";
import { saleStatusLabel } from "./saleStatus.ts";
import { hasReceiptPrinter } from "./printer.ts";
import { printSaleJob, TicketPrintNotice, useTicketPrinter } from "./TicketPrinting.tsx";

export function SalesHistoryScreen() {
  const navigate = useNavigate();
  const { current, hasPermission } = useBusiness();
  const businessId = current?.business_id ?? null;
  // The point of sale's branch list, which it keeps for offline use: without a connection the
  // history still has a branch, and with it the sales that branch has waiting to be sent.
  const choice = useBranchChoice({ read: posBranchesOf });
  const { scope } = choice;
  const canCancel = hasPermission("sales.cancel");
  const [numberText, setNumberText] = useState("");
  const [soldOn, setSoldOn] = useState("");
  const search = { saleNumber: saleNumberOf(numberText), soldOn: soldOn === "" ? null : soldOn };
  const searching = search.saleNumber !== null || search.soldOn !== null;
  const paged = usePagedRead(scope && salesOfBranch(scope.businessId, scope.branchId, search));
  const sales = paged.read;
  const message = useScreenMessage([{ read: sales, text: "No fue posible cargar las ventas." }]);
  const cancel = useServerWrite({ businessId, topics: ["sales", "stock", "cash"] }, cancelSale);
  const [detail, setDetail] = useState<SaleRow | null>(null);
  const items = useServerRead(
    businessId !== null && detail !== null ? saleItemsOf(businessId, detail.id) : null,
  );
  const [cancelling, setCancelling] = useState<SaleRow | null>(null);
  const [dialogMessage, setDialogMessage] = useState<string | null>(null);
  const printer = useTicketPrinter();
  const reprints = hasReceiptPrinter() && scope !== null;
  const [params] = useSearchParams();
  const [rejectedOnly, setRejectedOnly] = useState(params.get("documentos") === "rechazados");
  const rejected = useServerRead(
    rejectedOnly && businessId !== null ? rejectedDocumentsOf(businessId) : null,
  );
  const canResend = hasPermission("settings.manage");
  const resend = useServerWrite({ businessId, topics: ["sales"] }, resendTaxDocument);

  const confirmResend = async (document: RejectedDocument) => {
    if (businessId === null) return;
    const { error } = await resend.run({
      businessId,
      documentType: document.document_type,
      folio: document.folio,
    });
    if (error !== null) {
      message.say("No fue posible reenviar el documento.");
      return;
    }
    message.say(
      `${documentName(document.document_type)} N° ${document.folio} reenviada con un folio nuevo.`,
    );
  };

  const confirmCancel = async (sale: SaleRow, reason: string) => {
    if (businessId === null) return;
    const { error } = await cancel.run({ businessId, saleId: sale.id, reason });
    if (error !== null) {
      setDialogMessage("No fue posible anular la venta.");
      return;
    }
    setCancelling(null);
    message.say("Venta anulada y stock reintegrado correctamente.");
  };

  return (
    <>
      <ScreenHeading
        label="VENTAS"
        title="Historial de ventas"
        description="Consulta operaciones, comprobantes y anulaciones."
        actions={<BranchSelect choice={choice} />}
      />
      <MessageArea text={message.text} />
      <div className="toolbar">
        <label className="search-field">
          <Search size={18} aria-hidden="true" />
          <input
            type="search"
            inputMode="numeric"
            aria-label="Buscar por número de venta"
            placeholder="Número de venta"
            value={numberText}
            onChange={(event) => setNumberText(event.target.value)}
          />
        </label>
        <Field label="Fecha">
          <input type="date" value={soldOn} onChange={(event) => setSoldOn(event.target.value)} />
        </Field>
        <Switch label="Documentos rechazados" checked={rejectedOnly} onChange={setRejectedOnly} />
      </div>
      {rejectedOnly ? (
        <RejectedDocuments
          read={rejected}
          branchId={scope?.branchId ?? null}
          canResend={canResend}
          busy={resend.busy}
          onResend={(document) => void confirmResend(document)}
        />
      ) : null}
      {/* Sales still on this machine have no number to be found by yet. */}
      {!rejectedOnly && scope && search.saleNumber === null ? (
        <PendingSales
          businessId={scope.businessId}
          branchId={scope.branchId}
          soldOn={search.soldOn}
        />
      ) : null}
      <TicketPrintNotice printer={printer} />
      {rejectedOnly ? null : (
        <Card icon={<ReceiptText size={20} aria-hidden="true" />} title=" Ventas registradas">
          <ReadState
            read={sales}
            waitsFor={choice.waitsFor}
            empty={
              searching
                ? "Ninguna venta coincide con la búsqueda."
                : "Todavía no hay ventas registradas."
            }
            isEmpty={(rows) => rows.length === 0}
          >
            {(rows) => (
              <table className="data-table data-table-dense data-table-stack">
                <thead>
                  <tr>
                    <th scope="col">Número</th>
                    <th scope="col">Fecha</th>
                    <th scope="col">Total</th>
                    <th scope="col">Pago</th>
                    <th scope="col">Vendedor</th>
                    <th scope="col">Documento</th>
                    <th scope="col">Estado</th>
                    <th scope="col">Acciones</th>
                  </tr>
                </thead>
                <tbody>
                  {rows.map((sale) => (
                    <tr key={sale.id}>
                      <td className="stack-title">
                        <strong>{`#${sale.sale_number}`}</strong>
                      </td>
                      <td className="stack-wide" data-label="Fecha">
                        {formatDateTime(sale.sold_at)}
                      </td>
                      <td data-label="Total">{formatMoney(sale.total)}</td>
                      <td data-label="Pago">
                        {paymentListLabel(sale.payment_method) ?? ""}
                        {sale.rounding !== 0 ? (
                          <small className="cell-note">{` Redondeo ${formatMoney(sale.rounding)}`}</small>
                        ) : null}
                      </td>
                      <td data-label="Vendedor">{sale.sold_by_name || "Usuario"}</td>
                      <td data-label="Documento">
                        <DocumentCell sale={sale} />
                      </td>
                      <td data-label="Estado">
                        <Badge tone={sale.status === "completed" ? "active" : "danger"}>
                          {saleStatusLabel(sale.status)}
                        </Badge>
                      </td>
                      <td className="stack-actions">
                        <span className="row-actions">
                          <button
                            type="button"
                            className="icon-button"
                            aria-label="Ver detalle"
                            title="Ver detalle"
                            onClick={() => setDetail(sale)}
                          >
                            <Eye size={17} aria-hidden="true" />
                          </button>
                          <button
                            type="button"
                            className="icon-button"
                            aria-label="Ver comprobante"
                            title="Ver comprobante"
                            onClick={() => void navigate(`/ventas/${sale.id}/comprobante`)}
                          >
                            <FileText size={17} aria-hidden="true" />
                          </button>
                          {reprints ? (
                            <button
                              type="button"
                              className="icon-button"
                              aria-label="Reimprimir boleta"
                              title="Reimprimir boleta"
                              disabled={printer.state.status === "printing"}
                              onClick={() => {
                                if (scope)
                                  void printer.run(printSaleJob(scope.businessId, sale.id, false));
                              }}
                            >
                              <Printer size={17} aria-hidden="true" />
                            </button>
                          ) : null}
                          {sale.status === "completed" && canCancel ? (
                            <button
                              type="button"
                              className="icon-button"
                              aria-label="Anular venta"
                              title="Anular venta"
                              onClick={() => {
                                setDialogMessage(null);
                                setCancelling(sale);
                              }}
                            >
                              <Ban size={17} aria-hidden="true" />
                            </button>
                          ) : null}
                        </span>
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
          </ReadState>
          <LoadMore paged={paged} />
        </Card>
      )}
      {detail ? (
        <SaleDetail
          sale={detail}
          items={items}
          tradeName={current?.trade_name ?? ""}
          onClose={() => setDetail(null)}
        />
      ) : null}
      {cancelling ? (
        <CancelDialog
          sale={cancelling}
          busy={cancel.busy}
          message={dialogMessage}
          onCancel={() => setCancelling(null)}
          onSubmit={(reason) => void confirmCancel(cancelling, reason)}
        />
      ) : null}
    </>
  );
}

/** The sale's boleta or factura and how the tax authority took it (with its reason, if any). */
function DocumentCell({ sale }: { sale: SaleRow }) {
  if (sale.document_type === null || sale.document_folio === null) return null;
  const status = sale.document_status ?? "pending";
  return (
    <span className="document-cell">
      <span>{`${documentName(sale.document_type)} N° ${sale.document_folio}`}</span>
      <Badge tone={documentStatusTone(status)}>{documentStatusLabel(status)}</Badge>
      {sale.document_status_detail ? (
        <small className="cell-note">{sale.document_status_detail}</small>
      ) : null}
    </span>
  );
}

/** The filter "Documentos rechazados": what the authority rejected in this branch, to send again. */
function RejectedDocuments(props: {
  read: UseQueryResult<RejectedDocument[]>;
  branchId: string | null;
  canResend: boolean;
  busy: boolean;
  onResend: (document: RejectedDocument) => void;
}) {
  return (
    <Card icon={<FileText size={20} aria-hidden="true" />} title=" Documentos rechazados">
      <ReadState
        read={props.read}
        empty="No hay documentos rechazados por el SII."
        isEmpty={(rows) => rows.every((row) => row.branch_id !== props.branchId)}
      >
        {(rows) => (
          <table className="data-table data-table-dense data-table-stack">
            <thead>
              <tr>
                <th scope="col">Venta</th>
                <th scope="col">Fecha</th>
                <th scope="col">Documento</th>
                <th scope="col">Motivo</th>
                <th scope="col">Acciones</th>
              </tr>
            </thead>
            <tbody>
              {rows
                .filter((row) => row.branch_id === props.branchId)
                .map((row) => (
                  <tr key={`${row.document_type}-${row.folio}`}>
                    <td className="stack-title">
                      <strong>{`#${row.sale_number}`}</strong>
                    </td>
                    <td data-label="Fecha">{formatDateTime(row.sold_at)}</td>
                    <td data-label="Documento">
                      <span className="document-cell">
                        <span>{`${documentName(row.document_type)} N° ${row.folio}`}</span>
                        <Badge tone="danger">{documentStatusLabel("rejected")}</Badge>
                      </span>
                    </td>
                    <td data-label="Motivo">{row.status_detail ?? ""}</td>
                    <td className="stack-actions">
                      {props.canResend ? (
                        <button
                          type="button"
                          className="button-secondary"
                          disabled={props.busy}
                          onClick={() => props.onResend(row)}
                        >
                          Reenviar
                        </button>
                      ) : null}
                    </td>
                  </tr>
                ))}
            </tbody>
          </table>
        )}
      </ReadState>
    </Card>
  );
}

function SaleDetail(props: {
  sale: SaleRow;
  items: UseQueryResult<SaleItemRow[]>;
  tradeName: string;
  onClose: () => void;
}) {
  const titleId = useId();
  const [shareMessage, setShareMessage] = useState<string | null>(null);
  return (
    <DialogFrame titleId={titleId} className="dialog-wide" onClose={props.onClose}>
      <div className="dialog-body">
        <p className="eyebrow">DETALLE DE VENTA</p>
        <h2 id={titleId} className="dialog-title">{`Venta N° ${props.sale.sale_number}`}</h2>
        <ShareReceipt
          saleId={props.sale.id}
          tradeName={props.tradeName}
          receiptName={
            props.sale.document_type !== null && props.sale.document_folio !== null
              ? `${documentName(props.sale.document_type)} N° ${props.sale.document_folio}`
              : `Comprobante de la venta N° ${props.sale.sale_number}`
          }
          say={setShareMessage}
        />
        <MessageArea text={shareMessage} />
        {props.sale.cancellation_reason ? (
          <p className="reason-band">{`Motivo: ${props.sale.cancellation_reason}`}</p>
        ) : null}
        <ReadState
          read={props.items}
          empty="Esta venta no tiene productos."
          isEmpty={(items) => items.length === 0}
        >
          {(items) => (
            <table className="data-table data-table-dense">
              <thead>
                <tr>
                  <th scope="col">Producto</th>
                  <th scope="col">Cantidad</th>
                  <th scope="col">Precio</th>
                  <th scope="col">Total</th>
                </tr>
              </thead>
              <tbody>
                {items.map((item, index) => (
                  <tr key={index}>
                    <td>{item.product_name}</td>
                    <td>{formatQuantity(item.quantity, "")}</td>
                    <td>{formatMoney(item.unit_price)}</td>
                    <td>{formatMoney(item.line_total)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </ReadState>
      </div>
    </DialogFrame>
  );
}

function CancelDialog(props: {
  sale: SaleRow;
  busy: boolean;
  message: string | null;
  onCancel: () => void;
  onSubmit: (reason: string) => void;
}) {
  const [reason, setReason] = useState("");
  return (
    <DialogForm
      label="ANULAR VENTA"
      title={`Venta N° ${props.sale.sale_number}`}
      submitLabel="Confirmar anulación"
      busyLabel="Anulando…"
      cancelLabel="Volver"
      danger
      busy={props.busy}
      onCancel={props.onCancel}
      onSubmit={() => props.onSubmit(reason)}
    >
      <p className="dialog-line">El stock será reintegrado y la venta seguirá visible.</p>
      <MessageArea text={props.message} />
      <Field label="Motivo">
        <textarea
          name="reason"
          rows={3}
          required
          minLength={3}
          value={reason}
          onChange={(event) => setReason(event.target.value)}
        />
      </Field>
    </DialogForm>
  );
}
