import {
  Check,
  CircleDollarSign,
  ExternalLink,
  FileText,
  RefreshCw,
  ShoppingBag,
  X,
} from "lucide-react";
import { useCallback, useEffect, useId, useState } from "react";
import { Link } from "react-router";
import { paymentMethods, roundCash, taxSettingsOf } from "../pos/index.ts";
import { useBusiness } from "../session/index.ts";
import { backend } from "../shared/backend.ts";
import { DialogFrame } from "../shared/blocks/DialogFrame.tsx";
import { Field } from "../shared/blocks/Field.tsx";
import { LoadMore } from "../shared/blocks/LoadMore.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { ScreenHeading } from "../shared/blocks/ScreenHeading.tsx";
import { formatDateTime } from "../shared/dates.ts";
import { formatMoney, toAmount } from "../shared/money.ts";
import { usePagedRead } from "../shared/pagedRead.ts";
import { useServerRead, useServerWrite } from "../shared/query.ts";
import { buildSettings } from "../shared/settings.ts";
import type { OnlineOrder } from "./answers.ts";
import {
  convertOnlineOrderToSale,
  onlineOrdersOf,
  openPublicStore,
  storeSlugRead,
  updateOnlineOrderStatus,
} from "./onlineApi.ts";
import {
  conversionFailureText,
  orderActions,
  ordersUpdatedEvent,
  statusLook,
  tenderedAmount,
} from "./rules.ts";
import "./online.css";

const loadFailedText = "No fue posible cargar los pedidos.";
const statusFailedText = "No fue posible actualizar el pedido.";

/** The storefront's orders of the current business: accept, reject, and turn into sales. */
export function OnlineOrdersScreen() {
  const { current, hasPermission } = useBusiness();
  const businessId = current?.business_id ?? null;
  const canSell = hasPermission("sales.create");
  const watched = businessId !== null && backend !== null;
  // The newest orders first, a page at a time; "Cargar más" asks for older ones.
  const paged = usePagedRead(watched ? onlineOrdersOf(businessId) : null);
  const { refetch: refetchOrders } = paged.read;
  const slugRead = useServerRead(watched ? storeSlugRead(businessId) : null);
  const { refetch: refetchSlug } = slugRead;
  const orders = paged.read.data ?? [];
  const slug = slugRead.data ?? "";
  const [message, setMessage] = useState("");
  const [converting, setConverting] = useState<OnlineOrder | null>(null);
  const cashRounding =
    useServerRead(businessId === null ? null : taxSettingsOf(businessId)).data?.cash_rounding ??
    true;

  // Loads again every page shown and the slug; a failed list keeps the orders already shown.
  const load = useCallback(async () => {
    if (!watched) return;
    setMessage("");
    await Promise.all([refetchOrders(), refetchSlug()]);
  }, [watched, refetchOrders, refetchSlug]);

  useEffect(() => {
    const reload = () => void load();
    window.addEventListener(ordersUpdatedEvent, reload);
    return () => window.removeEventListener(ordersUpdatedEvent, reload);
  }, [load]);
  const shownMessage = message !== "" ? message : paged.read.isError ? loadFailedText : "";
  const loading = paged.read.data === undefined && paged.read.fetchStatus === "fetching";

  const decide = useServerWrite(
    { businessId, topics: ["online-orders"] },
    (args: { id: string; status: "accepted" | "rejected" }) =>
      updateOnlineOrderStatus(businessId ?? "", args.id, args.status),
  );
  const convert = useServerWrite(
    { businessId, topics: ["online-orders", "sales", "stock", "cash"] },
    (args: { id: string; method: string; tendered: number }) =>
      convertOnlineOrderToSale(businessId ?? "", args.id, args.method, args.tendered),
  );

  const setStatus = async (order: OnlineOrder, status: "accepted" | "rejected") => {
    const result = await decide.run({ id: order.id, status });
    if (result.error) {
      setMessage(statusFailedText);
      return;
    }
    await load();
  };

  const confirmSale = async (order: OnlineOrder, method: string, tendered: number) => {
    setMessage("");
    const result = await convert.run({ id: order.id, method, tendered });
    if (result.error) {
      setMessage(conversionFailureText(result.error));
      return;
    }
    setConverting(null);
    await load();
    const sale = result.data;
    setMessage(
      `Venta N° ${sale?.sale_number ?? ""} registrada. Vuelto: ${formatMoney(sale?.change_amount ?? 0)}.`,
    );
  };

  return (
    <>
      <ScreenHeading
        label="VENTAS ONLINE"
        title="Pedidos de la tienda"
        description="Acepta solicitudes y conviértelas en ventas con inventario descontado."
        actions={
          <>
            {slug !== "" ? (
              <button
                type="button"
                className="button-secondary"
                onClick={() => void openPublicStore()}
              >
                <ExternalLink size={18} aria-hidden="true" /> Ver tienda
              </button>
            ) : null}
            <button type="button" className="button-secondary" onClick={() => void load()}>
              <RefreshCw size={18} aria-hidden="true" /> Actualizar
            </button>
          </>
        }
      />
      {slug !== "" ? (
        <div className="store-url-banner">
          <span className="store-url-label">URL pública</span>
          <strong className="store-url">{buildSettings.storefrontUrl}</strong>
        </div>
      ) : null}
      <MessageArea text={shownMessage} />
      {loading ? null : orders.length === 0 ? (
        <section className="card online-empty">
          <ShoppingBag size={34} aria-hidden="true" />
          <h2>Aún no hay pedidos online</h2>
          <p>Comparte la URL pública para comenzar a recibirlos.</p>
        </section>
      ) : (
        <div className="online-orders">
          {orders.map((order) => (
            <OrderCard
              key={order.id}
              order={order}
              canSell={canSell}
              busy={decide.busy}
              onStatus={(status) => void setStatus(order, status)}
              onConvert={() => setConverting(order)}
            />
          ))}
          <LoadMore paged={paged} />
        </div>
      )}
      {converting ? (
        <ConversionDialog
          order={converting}
          busy={convert.busy}
          cashRounding={cashRounding}
          onClose={() => setConverting(null)}
          onConfirm={(method, tendered) => void confirmSale(converting, method, tendered)}
        />
      ) : null}
    </>
  );
}

function StatusBadge({ status }: { status: string }) {
  const look = statusLook(status);
  return (
    <span
      className="order-status"
      style={look.background ? { background: look.background, color: look.color ?? undefined } : {}}
    >
      {look.label}
    </span>
  );
}

function OrderCard(props: {
  order: OnlineOrder;
  canSell: boolean;
  busy: boolean;
  onStatus: (status: "accepted" | "rejected") => void;
  onConvert: () => void;
}) {
  const { order } = props;
  const actions = orderActions(order, props.canSell);
  return (
    <article className="card order-card" aria-label={order.reference}>
      <header className="order-card-header">
        <div>
          <strong className="order-reference">{order.reference}</strong>
          <span className="order-date">{formatDateTime(order.created_at)}</span>
        </div>
        <StatusBadge status={order.status} />
      </header>
      <p className="order-customer">
        <strong>{order.customer_name}</strong>
        {order.customer_phone !== "" ? (
          <a href={`tel:${order.customer_phone}`}>{order.customer_phone}</a>
        ) : null}
        {order.customer_email !== "" ? (
          <a href={`mailto:${order.customer_email}`}>{order.customer_email}</a>
        ) : null}
        <span>{order.delivery_address ?? "Retiro por coordinar"}</span>
      </p>
      <ul className="order-items">
        {order.items.map((item, index) => (
          <li key={index}>
            <span>
              {toAmount(item.quantity)} × {item.name}
            </span>
            <span>{formatMoney(toAmount(item.price) * toAmount(item.quantity))}</span>
          </li>
        ))}
      </ul>
      <footer className="order-card-footer">
        <strong className="order-total">{formatMoney(order.total)}</strong>
        <div className="order-actions">
          {actions.decide ? (
            <>
              <button
                type="button"
                className="button-compact button-pale-danger"
                disabled={props.busy}
                onClick={() => props.onStatus("rejected")}
              >
                <X size={16} aria-hidden="true" /> Rechazar
              </button>
              <button
                type="button"
                className="button-compact"
                disabled={props.busy}
                onClick={() => props.onStatus("accepted")}
              >
                <Check size={16} aria-hidden="true" /> Aceptar pedido
              </button>
            </>
          ) : null}
          {actions.convert ? (
            <button type="button" className="button-compact" onClick={props.onConvert}>
              <CircleDollarSign size={16} aria-hidden="true" /> Registrar venta
            </button>
          ) : null}
          {actions.receipt ? (
            <Link className="button-secondary" to={`/ventas/${order.sale_id}/comprobante`}>
              <FileText size={16} aria-hidden="true" /> Comprobante N° {order.sale_number}
            </Link>
          ) : null}
        </div>
      </footer>
      {order.notes !== "" ? <p className="order-notes">Nota: {order.notes}</p> : null}
    </article>
  );
}

function ConversionDialog(props: {
  order: OnlineOrder;
  busy: boolean;
  cashRounding: boolean;
  onClose: () => void;
  onConfirm: (method: string, tendered: number) => void;
}) {
  const titleId = useId();
  const total = props.order.total;
  const [method, setMethod] = useState("cash");
  const [received, setReceived] = useState(String(total));
  return (
    <DialogFrame
      titleId={titleId}
      className="conversion-dialog"
      closeLocked={props.busy}
      onClose={props.onClose}
    >
      <form
        className="dialog-form"
        onSubmit={(event) => {
          event.preventDefault();
          if (!props.busy) props.onConfirm(method, tenderedAmount(received, total));
        }}
      >
        <div className="dialog-body">
          <p className="eyebrow">CONVERTIR EN VENTA</p>
          <h2 id={titleId} className="dialog-title">
            {props.order.reference}
          </h2>
          <p className="screen-description">Se validará el stock y se descontará al confirmar.</p>
          <div className="conversion-total">
            <span>Total</span>
            <strong>{formatMoney(total)}</strong>
          </div>
          {method === "cash" && props.cashRounding ? (
            <div className="conversion-total">
              <span>Total a pagar en efectivo</span>
              <strong>{formatMoney(roundCash(total))}</strong>
            </div>
          ) : null}
          <Field label="Medio de pago">
            <select
              name="payment_method"
              value={method}
              onChange={(event) => setMethod(event.target.value)}
            >
              {paymentMethods.map((option) => (
                <option key={option.code} value={option.code}>
                  {option.listLabel}
                </option>
              ))}
            </select>
          </Field>
          <Field label="Dinero recibido (solo efectivo)">
            <input
              name="received"
              type="number"
              inputMode="decimal"
              min={total}
              step="any"
              value={received}
              onChange={(event) => setReceived(event.target.value)}
            />
          </Field>
        </div>
        <div className="dialog-actions">
          <button type="button" className="button-secondary" onClick={props.onClose}>
            Cancelar
          </button>
          <button type="submit" className="button-compact" disabled={props.busy}>
            {props.busy ? "Registrando…" : "Confirmar venta"}
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}
