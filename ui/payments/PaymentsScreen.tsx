import {
  CircleCheck,
  CircleX,
  Clock,
  Copy,
  ExternalLink,
  MessageCircle,
  QrCode,
  RefreshCw,
  X,
} from "lucide-react";
import QRCode from "qrcode";
import { useEffect, useState, type FormEvent } from "react";
import { useBusiness } from "../session/index.ts";
import { backend } from "../shared/backend.ts";
import { Card, EmptyLine } from "../shared/blocks/Card.tsx";
import { Field } from "../shared/blocks/Field.tsx";
import { LoadMore } from "../shared/blocks/LoadMore.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { loadingText } from "../shared/blocks/ReadState.tsx";
import { ScreenHeading } from "../shared/blocks/ScreenHeading.tsx";
import { formatDateTime } from "../shared/dates.ts";
import { formatMoney } from "../shared/money.ts";
import { usePagedRead, type PagedRead } from "../shared/pagedRead.ts";
import { useServerWrite } from "../shared/query.ts";
import type { PaymentRequest } from "./answers.ts";
import { createPaymentRequest, paymentRequestsOf } from "./paymentsApi.ts";
import {
  canShowQr,
  chargeBody,
  chargeOfRow,
  copiedText,
  emptyChargeDraft,
  offlineText,
  qrOptions,
  statusLook,
  testChargeText,
  whatsappAddress,
  type ChargeBody,
  type ChargeDraft,
  type PaymentCharge,
  type StatusIcon,
} from "./rules.ts";

/** Charges by link and QR: make one, share it, and follow what the processor confirmed. */
export function PaymentsScreen() {
  const { current } = useBusiness();
  const businessId = current?.business_id ?? null;
  // The newest charges first, a page at a time; "Cargar más" asks for older ones.
  const requests = usePagedRead(
    businessId === null || backend === null ? null : paymentRequestsOf(businessId),
  );
  const [message, setMessage] = useState<string | null>(null);
  const [draft, setDraft] = useState<ChargeDraft>(emptyChargeDraft);
  const [shown, setShown] = useState<PaymentCharge | null>(null);
  // The new charge reloads the list whatever the answer said: a refused one leaves it unchanged.
  const create = useServerWrite({ businessId, topics: ["payments"] }, async (body: ChargeBody) => {
    const answer = await createPaymentRequest(body);
    return "charge" in answer
      ? { data: answer.charge, error: null }
      : { data: null, error: { message: answer.error, status: 400 } };
  });

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (create.busy) return;
    if (backend === null || businessId === null || !navigator.onLine) {
      setMessage(offlineText);
      return;
    }
    const read = chargeBody(businessId, draft);
    if ("error" in read) {
      setMessage(read.error);
      return;
    }
    setMessage(null);
    const result = await create.run(read.body);
    if (result.error !== null) {
      setMessage(result.error.message);
      return;
    }
    setShown(result.data);
    setDraft(emptyChargeDraft);
  };
  const change =
    (field: keyof ChargeDraft) =>
    (event: { target: { value: string } }): void =>
      setDraft({ ...draft, [field]: event.target.value });

  return (
    <>
      <ScreenHeading
        label="TENDALIA PAY"
        title="Cobros por link y QR"
        description="Crea, comparte y controla cobros digitales desde Tendalia."
        actions={
          <button
            type="button"
            className="button-secondary"
            onClick={() => void requests.read.refetch()}
          >
            <RefreshCw size={18} aria-hidden="true" /> Actualizar estados
          </button>
        }
      />
      <MessageArea text={message} />
      <div className="payments-layout">
        <Card icon={<QrCode size={20} aria-hidden="true" />} title=" Crear nuevo cobro">
          <div className="card-fields">
            <p className="dialog-line payments-lead">
              El cliente podrá abrir el enlace o escanear el QR para pagar en un entorno seguro.
            </p>
            <form className="payments-form" onSubmit={(event) => void submit(event)}>
              <Field label="Descripción">
                <input
                  name="description"
                  required
                  minLength={2}
                  maxLength={160}
                  autoComplete="off"
                  placeholder="Ej: Pedido 1042"
                  value={draft.description}
                  onChange={change("description")}
                />
              </Field>
              <Field label="Monto">
                <input
                  name="amount"
                  type="number"
                  inputMode="numeric"
                  required
                  min={1}
                  step={1}
                  placeholder="Ej: 25000"
                  value={draft.amount}
                  onChange={change("amount")}
                />
              </Field>
              <Field label="Correo del cliente (opcional)">
                <input
                  name="payer_email"
                  type="email"
                  autoComplete="off"
                  placeholder="cliente@correo.cl"
                  value={draft.payerEmail}
                  onChange={change("payerEmail")}
                />
              </Field>
              <button type="submit" className="button-primary" disabled={create.busy}>
                <QrCode size={18} aria-hidden="true" />{" "}
                {create.busy ? "Generando…" : "Generar enlace y QR"}
              </button>
            </form>
            <p className="payments-note">
              La creación de cobros requiere internet. El resto de Tendalia puede seguir operando
              sin conexión.
            </p>
          </div>
        </Card>
        <Card title="Últimos cobros">
          <RequestList paged={requests} onShow={(row) => setShown(chargeOfRow(row))} />
        </Card>
      </div>
      {shown ? <ShareDialog charge={shown} onClose={() => setShown(null)} /> : null}
    </>
  );
}

function RequestList(props: {
  paged: PagedRead<PaymentRequest>;
  onShow: (row: PaymentRequest) => void;
}) {
  const { read } = props.paged;
  // A failed load says nothing: the list already shown stays.
  if (read.data === undefined && read.fetchStatus === "fetching") {
    return <p className="read-state">{loadingText}</p>;
  }
  const rows = read.data ?? [];
  if (rows.length === 0) return <EmptyLine text="Aún no hay cobros digitales." />;
  return (
    <>
      <ul className="payments-list">
        {rows.map((row) => {
          const look = statusLook(row.status);
          return (
            <li key={row.id} className="payments-row" data-status={row.status}>
              <StatusMark icon={look.icon} />
              <div className="payments-row-text">
                <strong>{row.description}</strong>
                <small>
                  {row.reference} · {formatDateTime(row.created_at)}
                </small>
                {row.is_test ? <small className="payments-test">{testChargeText}</small> : null}
              </div>
              <span className="payments-row-amount">{formatMoney(row.amount)}</span>
              <span className={`badge ${look.tone}`}>{look.label}</span>
              {canShowQr(row) ? (
                <button
                  type="button"
                  className="button-secondary"
                  onClick={() => props.onShow(row)}
                >
                  Ver QR
                </button>
              ) : null}
            </li>
          );
        })}
      </ul>
      <LoadMore paged={props.paged} />
    </>
  );
}

function StatusMark({ icon }: { icon: StatusIcon }) {
  const Icon = icon === "clock" ? Clock : icon === "check" ? CircleCheck : CircleX;
  return (
    <span className={`payments-row-icon payments-icon-${icon}`} data-icon={icon}>
      <Icon size={20} aria-hidden="true" />
    </span>
  );
}

function ShareDialog({ charge, onClose }: { charge: PaymentCharge; onClose: () => void }) {
  const [image, setImage] = useState<{ url: string; data: string } | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const { checkoutUrl } = charge;

  useEffect(() => {
    let current = true;
    QRCode.toDataURL(checkoutUrl, qrOptions)
      .then((data) => {
        if (current) setImage({ url: checkoutUrl, data });
      })
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [checkoutUrl]);

  useEffect(() => {
    const closeOnEscape = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", closeOnEscape);
    return () => window.removeEventListener("keydown", closeOnEscape);
  }, [onClose]);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(checkoutUrl);
      setNote(copiedText);
    } catch {
      // A refused clipboard says nothing.
    }
  };

  return (
    <div className="dialog-backdrop">
      <div
        className="dialog dialog-framed payments-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="payments-share-title"
      >
        <button
          type="button"
          className="icon-button dialog-close"
          aria-label="Cerrar"
          title="Cerrar"
          onClick={onClose}
        >
          <X size={18} aria-hidden="true" />
        </button>
        <div className="dialog-form">
          <div className="dialog-body">
            <p className="eyebrow">TENDALIA PAY</p>
            <h2 className="dialog-title" id="payments-share-title">
              <QrCode size={26} aria-hidden="true" /> Cobro listo para compartir
            </h2>
            {charge.isTest ? <p className="payments-test">{testChargeText}</p> : null}
            <div className="payments-summary">
              <p>
                Referencia <strong>{charge.reference}</strong>
              </p>
              <p>
                Descripción <strong>{charge.description}</strong>
              </p>
              <hr />
              <p>
                Total <strong>{formatMoney(charge.amount)}</strong>
              </p>
            </div>
            <div className="payments-qr">
              {image && image.url === checkoutUrl ? (
                <img src={image.data} width={220} height={220} alt="Código QR del cobro" />
              ) : null}
              <p className="payments-qr-title">Escanea para pagar</p>
              <p className="payments-qr-amount">{formatMoney(charge.amount)}</p>
            </div>
            <div className="payments-share">
              <button type="button" className="button-secondary" onClick={() => void copy()}>
                <Copy size={18} aria-hidden="true" /> Copiar enlace
              </button>
              <button
                type="button"
                className="button-secondary"
                onClick={() => window.open(whatsappAddress(charge), "_blank", "noopener")}
              >
                <MessageCircle size={18} aria-hidden="true" /> WhatsApp
              </button>
              <button
                type="button"
                className="button-secondary"
                onClick={() => window.open(checkoutUrl, "_blank", "noopener")}
              >
                <ExternalLink size={18} aria-hidden="true" /> Probar pago
              </button>
            </div>
            {note ? (
              <p className="payments-share-note" role="status">
                {note}
              </p>
            ) : null}
            <p className="payments-note">
              Válido por 24 horas. Tendalia actualizará el estado automáticamente cuando el
              procesador confirme el pago; no es necesario marcarlo manualmente.
            </p>
          </div>
          <div className="dialog-actions">
            <button type="button" className="button-primary" onClick={onClose}>
              Terminar
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
