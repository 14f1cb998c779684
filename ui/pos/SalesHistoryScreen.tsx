import { Ban, Eye, FileText, ReceiptText } from "lucide-react";
import { useCallback, useEffect, useId, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { DialogFrame } from "../shared/blocks/DialogFrame.tsx";
import { backend, useBusiness } from "../session/index.ts";
import { Badge } from "../shared/blocks/Badge.tsx";
import { Card, EmptyLine } from "../shared/blocks/Card.tsx";
import { Field } from "../shared/blocks/Field.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { ScreenHeading } from "../shared/blocks/ScreenHeading.tsx";
import { DialogForm } from "../shared/blocks/DialogForm.tsx";
import { formatDateTime } from "../shared/dates.ts";
import { formatMoney } from "../shared/money.ts";
import { formatQuantity } from "../shared/quantity.ts";
import { BranchSelect } from "./BranchSelect.tsx";
import { cancelSale, listSaleItems, listSales, type SaleItemRow, type SaleRow } from "./posApi.ts";
import { paymentListLabel } from "./saleMath.ts";
import { saleStatusLabel } from "./saleStatus.ts";
import { useBranchChoice } from "./useBranchChoice.ts";

export function SalesHistoryScreen() {
  const navigate = useNavigate();
  const { current, hasPermission } = useBusiness();
  const businessId = current?.business_id ?? null;
  const choice = useBranchChoice(businessId);
  const canCancel = hasPermission("sales.cancel");
  const [sales, setSales] = useState<SaleRow[]>([]);
  const [message, setMessage] = useState<{ text: string; inDialog: boolean } | null>(null);
  const [detail, setDetail] = useState<{ sale: SaleRow; items: SaleItemRow[] | null } | null>(null);
  const [cancelling, setCancelling] = useState<SaleRow | null>(null);
  const [processing, setProcessing] = useState(false);
  const newestLoad = useRef(0);

  const listBusiness = choice.businessId;
  const branchId = choice.selectedId;
  const load = useCallback(async (ofBusiness: string, ofBranch: string) => {
    const ticket = ++newestLoad.current;
    const { data } = await listSales(ofBusiness, ofBranch);
    if (ticket !== newestLoad.current) return false;
    setSales(data ?? []);
    if (!data) setMessage({ text: "No fue posible cargar las ventas.", inDialog: false });
    return data !== null;
  }, []);

  useEffect(() => {
    newestLoad.current += 1;
    setSales([]);
    setDetail(null);
    setCancelling(null);
    if (!backend || listBusiness === null || branchId === null) return;
    void load(listBusiness, branchId);
  }, [listBusiness, branchId, load]);

  const openDetail = async (sale: SaleRow) => {
    setDetail({ sale, items: null });
    if (listBusiness === null) return;
    const { data } = await listSaleItems(listBusiness, sale.id);
    setDetail((shown) => (shown?.sale.id === sale.id ? { sale, items: data ?? [] } : shown));
  };

  const confirmCancel = async (sale: SaleRow, reason: string) => {
    if (listBusiness === null || branchId === null) return;
    setProcessing(true);
    const { error } = await cancelSale(listBusiness, sale.id, reason);
    setProcessing(false);
    if (error !== null) {
      setMessage({ text: "No fue posible anular la venta.", inDialog: true });
      return;
    }
    setCancelling(null);
    setMessage({ text: "Venta anulada y stock reintegrado correctamente.", inDialog: false });
    await load(listBusiness, branchId);
  };

  return (
    <>
      <ScreenHeading
        label="VENTAS"
        title="Historial de ventas"
        description="Consulta operaciones, comprobantes y anulaciones."
        actions={<BranchSelect choice={choice} />}
      />
      <MessageArea text={message && !message.inDialog ? message.text : null} />
      <Card icon={<ReceiptText size={20} aria-hidden="true" />} title=" Ventas registradas">
        {sales.length === 0 ? (
          <EmptyLine text="Todavía no hay ventas registradas." />
        ) : (
          <table className="data-table data-table-dense">
            <thead>
              <tr>
                <th scope="col">Número</th>
                <th scope="col">Fecha</th>
                <th scope="col">Total</th>
                <th scope="col">Pago</th>
                <th scope="col">Vendedor</th>
                <th scope="col">Estado</th>
                <th scope="col">Acciones</th>
              </tr>
            </thead>
            <tbody>
              {sales.map((sale) => (
                <tr key={sale.id}>
                  <td>
                    <strong>{`#${sale.sale_number}`}</strong>
                  </td>
                  <td>{formatDateTime(sale.sold_at)}</td>
                  <td>{formatMoney(sale.total)}</td>
                  <td>{paymentListLabel(sale.payment_method) ?? ""}</td>
                  <td>{sale.sold_by_name || "Usuario"}</td>
                  <td>
                    <Badge tone={sale.status === "completed" ? "active" : "danger"}>
                      {saleStatusLabel(sale.status)}
                    </Badge>
                  </td>
                  <td>
                    <span className="row-actions">
                      <button
                        type="button"
                        className="icon-button"
                        aria-label="Ver detalle"
                        title="Ver detalle"
                        onClick={() => void openDetail(sale)}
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
                      {sale.status === "completed" && canCancel ? (
                        <button
                          type="button"
                          className="icon-button"
                          aria-label="Anular venta"
                          title="Anular venta"
                          onClick={() => {
                            setMessage((shown) => shown && { ...shown, inDialog: false });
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
      </Card>
      {detail ? (
        <SaleDetail sale={detail.sale} items={detail.items} onClose={() => setDetail(null)} />
      ) : null}
      {cancelling ? (
        <CancelDialog
          sale={cancelling}
          busy={processing}
          message={message?.inDialog ? message.text : null}
          onCancel={() => {
            setMessage((shown) => shown && { ...shown, inDialog: false });
            setCancelling(null);
          }}
          onSubmit={(reason) => void confirmCancel(cancelling, reason)}
        />
      ) : null}
    </>
  );
}

function SaleDetail(props: { sale: SaleRow; items: SaleItemRow[] | null; onClose: () => void }) {
  const titleId = useId();
  return (
    <DialogFrame titleId={titleId} className="dialog-wide" onClose={props.onClose}>
      <div className="dialog-body">
        <p className="eyebrow">DETALLE DE VENTA</p>
        <h2 id={titleId} className="dialog-title">{`Venta N° ${props.sale.sale_number}`}</h2>
        {props.sale.cancellation_reason ? (
          <p className="reason-band">{`Motivo: ${props.sale.cancellation_reason}`}</p>
        ) : null}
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
            {(props.items ?? []).map((item, index) => (
              <tr key={index}>
                <td>{item.product_name}</td>
                <td>{formatQuantity(item.quantity, "")}</td>
                <td>{formatMoney(item.unit_price)}</td>
                <td>{formatMoney(item.line_total)}</td>
              </tr>
            ))}
          </tbody>
        </table>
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
