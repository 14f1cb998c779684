import {
  Ban,
  CheckCircle2,
  ClipboardList,
  Package,
  Plus,
  ShoppingBasket,
  Wallet,
} from "lucide-react";
import { useState } from "react";
import { useBusiness } from "../session/index.ts";
import { Card } from "../shared/blocks/Card.tsx";
import { ConfirmDialog } from "../shared/blocks/ConfirmDialog.tsx";
import { LoadMore } from "../shared/blocks/LoadMore.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { ReadState } from "../shared/blocks/ReadState.tsx";
import { ScreenHeading } from "../shared/blocks/ScreenHeading.tsx";
import { SummaryCard } from "../shared/blocks/SummaryCard.tsx";
import { formatDate } from "../shared/dates.ts";
import { formatMoney } from "../shared/money.ts";
import { newOperationId } from "../shared/operationId.ts";
import { usePagedRead } from "../shared/pagedRead.ts";
import { useServerRead, useServerWrite } from "../shared/query.ts";
import { useScreenMessage } from "../shared/screenMessage.ts";
import { activeSuppliersOf } from "../suppliers/index.ts";
import { OrderForm, type OrderFormValues } from "./OrderForm.tsx";
import {
  branchesForOrdersOf,
  cancelPurchaseOrder,
  createPurchaseOrder,
  getPurchaseOrderItems,
  ordersSummaryOf,
  productsForOrdersOf,
  purchaseOrdersOf,
  receivePurchaseOrder,
  type NewPurchaseOrder,
  type PurchaseOrderRow,
} from "./purchasesApi.ts";
import { ReceptionDialog, type ReceptionRow } from "./ReceptionDialog.tsx";
import {
  canReceive,
  emptyLine,
  nothingReceivedText,
  orderFailureText,
  orderLines,
  receptionLines,
  remainingOf,
  statusView,
  type DraftLine,
  type ReceptionLine,
} from "./rules.ts";

interface Reception {
  order: PurchaseOrderRow;
  rows: ReceptionRow[];
  /** Kept while this reception is retried, so stock is received once. */
  operationId: string;
  message?: string;
}

export function PurchasesScreen() {
  const { current, hasPermission } = useBusiness();
  const businessId = current?.business_id ?? null;
  const canManage = hasPermission("purchases.manage");
  const orderPages = usePagedRead(businessId === null ? null : purchaseOrdersOf(businessId));
  const orders = orderPages.read;
  const summary = useServerRead(businessId === null ? null : ordersSummaryOf(businessId)).data;
  // The choices of the form: a failed read leaves its choice empty and says nothing.
  const branches = useServerRead(businessId === null ? null : branchesForOrdersOf(businessId)).data;
  const suppliers = useServerRead(businessId === null ? null : activeSuppliersOf(businessId)).data;
  const products = useServerRead(businessId === null ? null : productsForOrdersOf(businessId)).data;
  const message = useScreenMessage();
  // A reception also changes the branch's stock and the products' purchase prices.
  const create = useServerWrite(
    { businessId, topics: ["purchases", "branches"] },
    (order: NewPurchaseOrder) => createPurchaseOrder(order),
  );
  const receive = useServerWrite(
    { businessId, topics: ["purchases", "branches", "stock", "products"] },
    (args: { businessId: string; orderId: string; items: ReceptionLine[]; operationId: string }) =>
      receivePurchaseOrder(args.businessId, args.orderId, args.items, args.operationId),
  );
  // One flag for both calls: neither submit button works while either runs.
  const busy = create.busy || receive.busy;
  const [formOpen, setFormOpen] = useState(false);
  // One operation id per order being written, kept across retries of it.
  const [orderOperation, setOrderOperation] = useState(newOperationId);
  const openOrderForm = () => {
    setOrderOperation(newOperationId());
    setFormOpen(true);
  };
  const [lines, setLines] = useState<DraftLine[]>(() => [emptyLine()]);
  const [reception, setReception] = useState<Reception | null>(null);
  const cancel = useServerWrite(
    { businessId, topics: ["purchases"] },
    (args: { businessId: string; orderId: string }) =>
      cancelPurchaseOrder(args.businessId, args.orderId),
  );
  const [cancelling, setCancelling] = useState<PurchaseOrderRow | null>(null);
  const [cancelMessage, setCancelMessage] = useState<string | null>(null);

  const confirmCancel = async () => {
    if (businessId === null || cancelling === null || cancel.busy) return;
    const { error } = await cancel.run({ businessId, orderId: cancelling.id });
    if (error !== null) {
      setCancelMessage("No fue posible anular la orden.");
      return;
    }
    setCancelling(null);
    message.say(`Orden N° ${cancelling.order_number} anulada.`);
  };

  const submitOrder = async (values: OrderFormValues) => {
    if (businessId === null || busy) return;
    const { error } = await create.run({
      businessId,
      branchId: values.branchId,
      supplierId: values.supplierId,
      items: orderLines(lines),
      orderDate: values.orderDate,
      expectedDate: values.expectedDate,
      additionalCosts: values.additionalCosts === "" ? 0 : Number(values.additionalCosts),
      notes: values.notes,
      operationId: orderOperation,
    });
    if (error !== null) {
      message.say(orderFailureText(error, lines, products ?? []));
      return;
    }
    setFormOpen(false);
    setOrderOperation(newOperationId());
    setLines([emptyLine()]);
    message.say("Orden de compra creada.");
  };

  const openReception = async (order: PurchaseOrderRow) => {
    if (businessId === null) return;
    const { data } = await getPurchaseOrderItems(businessId, order.id);
    const rows = (data ?? []).map((item) => {
      const remaining = remainingOf(item);
      return {
        itemId: item.id,
        productName: item.product_name,
        ordered: item.quantity_ordered,
        received: item.quantity_received,
        remaining,
        quantity: String(remaining),
      };
    });
    setReception({ order, rows, operationId: newOperationId() });
  };

  const submitReception = async () => {
    if (businessId === null || reception === null || busy) return;
    // All zeros is no reception: nothing is sent and the dialog says so.
    if (receptionLines(reception.rows).length === 0) {
      setReception({ ...reception, message: nothingReceivedText });
      return;
    }
    const { error } = await receive.run({
      businessId,
      orderId: reception.order.id,
      items: receptionLines(reception.rows),
      operationId: reception.operationId,
    });
    if (error !== null) {
      message.say("No fue posible registrar la recepción.");
      return;
    }
    setReception(null);
    message.say("Mercadería recibida e inventario actualizado.");
  };

  return (
    <>
      <ScreenHeading
        label="ABASTECIMIENTO"
        title="Compras"
        description="Órdenes a proveedores y recepción de mercadería."
        actions={
          canManage ? (
            <button type="button" className="button-compact" onClick={openOrderForm}>
              <Plus size={18} aria-hidden="true" /> Nueva orden
            </button>
          ) : null
        }
      />
      <div className="summary-cards">
        <SummaryCard
          icon={<ClipboardList size={20} aria-hidden="true" />}
          label="Pendientes o parciales"
        >
          {summary ? String(summary.open_count) : "—"}
        </SummaryCard>
        <SummaryCard icon={<CheckCircle2 size={20} aria-hidden="true" />} label="Completadas">
          {summary ? String(summary.completed_count) : "—"}
        </SummaryCard>
        <SummaryCard icon={<Wallet size={20} aria-hidden="true" />} label="Total ordenado">
          {summary ? formatMoney(summary.total) : "—"}
        </SummaryCard>
      </div>
      <MessageArea text={message.text} />
      <Card icon={<ShoppingBasket size={20} aria-hidden="true" />} title=" Órdenes de compra">
        <ReadState
          read={orders}
          empty="No hay órdenes registradas."
          isEmpty={(rows) => rows.length === 0}
        >
          {(rows) => (
            <table className="data-table data-table-stack">
              <thead>
                <tr>
                  <th scope="col">Orden</th>
                  <th scope="col">Proveedor</th>
                  <th scope="col">Fecha</th>
                  <th scope="col">Estado</th>
                  <th scope="col">Total</th>
                  <th scope="col">Acción</th>
                </tr>
              </thead>
              <tbody>
                {rows.map((order) => {
                  const status = statusView(order.status);
                  return (
                    <tr key={order.id}>
                      <td data-label="Orden">
                        <strong>{`N° ${order.order_number}`}</strong>
                        <small className="order-branch">{order.branch_name}</small>
                      </td>
                      <td data-label="Proveedor">{order.supplier_name}</td>
                      <td data-label="Fecha">{formatDate(order.order_date)}</td>
                      <td data-label="Estado">
                        <span className={`order-status order-status-${status.tone}`}>
                          {status.label}
                        </span>
                      </td>
                      <td data-label="Total">{formatMoney(order.total)}</td>
                      <td data-label="Acción">
                        {canManage && canReceive(order.status) ? (
                          <button
                            type="button"
                            className="table-action"
                            aria-label={`Recibir orden N° ${order.order_number}`}
                            onClick={() => void openReception(order)}
                          >
                            <Package size={16} aria-hidden="true" /> Recibir
                          </button>
                        ) : null}
                        {canManage && canReceive(order.status) ? (
                          <button
                            type="button"
                            className="table-action"
                            aria-label={`Anular orden N° ${order.order_number}`}
                            onClick={() => {
                              setCancelMessage(null);
                              setCancelling(order);
                            }}
                          >
                            <Ban size={16} aria-hidden="true" /> Anular
                          </button>
                        ) : null}
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          )}
        </ReadState>
        <LoadMore paged={orderPages} />
      </Card>
      {formOpen ? (
        <OrderForm
          branches={branches ?? []}
          suppliers={suppliers ?? []}
          products={(products ?? []).filter((product) => product.is_active)}
          lines={lines}
          onLinesChange={setLines}
          busy={busy}
          onCancel={() => setFormOpen(false)}
          onSubmit={(values) => void submitOrder(values)}
        />
      ) : null}
      {cancelling !== null ? (
        <ConfirmDialog
          label="ANULAR ORDEN"
          title={`Orden N° ${cancelling.order_number}`}
          confirmLabel="Anular orden"
          busyLabel="Anulando…"
          busy={cancel.busy}
          danger
          message={cancelMessage}
          onCancel={() => setCancelling(null)}
          onConfirm={() => void confirmCancel()}
        >
          <p className="dialog-line">
            {`¿Anular la orden N° ${cancelling.order_number} de ${cancelling.supplier_name} para ${cancelling.branch_name}? Lo ya recibido queda en el inventario; no se espera nada más.`}
          </p>
        </ConfirmDialog>
      ) : null}
      {reception !== null ? (
        <ReceptionDialog
          orderNumber={reception.order.order_number}
          rows={reception.rows}
          message={reception.message ?? null}
          onRowsChange={(rows) => setReception({ ...reception, rows, message: undefined })}
          busy={busy}
          onCancel={() => setReception(null)}
          onSubmit={() => void submitReception()}
        />
      ) : null}
    </>
  );
}
