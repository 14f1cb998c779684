import { LinkOff, Mail, MessageCircle } from "lucide-react";
import { useState } from "react";
import { useOnline } from "../pos/connectivity.ts";
import { refusalText } from "../shared/errors.ts";
import { DialogForm } from "../shared/blocks/DialogForm.tsx";
import { Field } from "../shared/blocks/Field.tsx";
import { revokeReceipt, sendReceipt, shareReceipt } from "./receiptsApi.ts";
import { shareText, whatsappReceiptAddress } from "./rules.ts";

export const needsConnectionText = "Enviar el comprobante necesita conexión.";
const failedText = "No fue posible compartir el comprobante. Intenta de nuevo.";
const sendRefusals = [
  ["INVALID_EMAIL", "Ese correo no es válido."],
  ["RATE_LIMIT", "Este comprobante ya se envió 10 veces en la última hora. Espera un poco."],
  ["DOCUMENT_NOT_SIGNED", "La factura aún se está firmando. Intenta en unos segundos."],
] as const;

/**
 * "Enviar por correo", "Enviar por WhatsApp" and "Dejar de compartir" for one sale. Sending makes
 * (or reuses) the receipt's public address; without a connection the buttons say they need one.
 */
export function ShareReceipt(props: {
  saleId: string;
  tradeName: string;
  /** "Boleta electrónica N° 12", "Comprobante N° 7". */
  receiptName: string;
  /** Where the outcome is said (the screen's message area). */
  say: (text: string) => void;
}) {
  const online = useOnline();
  const [busy, setBusy] = useState(false);
  const [mailing, setMailing] = useState<{ email: string } | null>(null);
  const { saleId, say } = props;

  const openMail = async () => {
    setBusy(true);
    const shared = await shareReceipt(saleId);
    setBusy(false);
    if (shared.error !== null) return say(failedText);
    setMailing({ email: shared.data.customer_email ?? "" });
  };

  const sendMail = async () => {
    if (mailing === null) return;
    setBusy(true);
    const sent = await sendReceipt(saleId, mailing.email.trim());
    setBusy(false);
    if (sent.error !== null) return say(refusalText(sent.error, sendRefusals, failedText));
    setMailing(null);
    say(`Comprobante enviado a ${sent.data.email}.`);
  };

  const openWhatsapp = async () => {
    setBusy(true);
    const shared = await shareReceipt(saleId);
    setBusy(false);
    if (shared.error !== null) return say(failedText);
    // As every outside link: the desktop window hands it to the system, a browser opens a tab.
    window.open(
      whatsappReceiptAddress(
        shared.data.customer_phone,
        shareText(props.tradeName, props.receiptName, shared.data.url),
      ),
      "_blank",
      "noopener",
    );
  };

  const stopSharing = async () => {
    setBusy(true);
    const revoked = await revokeReceipt(saleId);
    setBusy(false);
    if (revoked.error !== null) return say(failedText);
    say(
      revoked.data.revoked
        ? "El enlace del comprobante dejó de funcionar."
        : "El comprobante no estaba compartido.",
    );
  };

  const disabled = busy || !online;
  const title = online ? undefined : needsConnectionText;
  return (
    <div className="receipt-share no-print">
      <button
        type="button"
        className="button-secondary"
        disabled={disabled}
        title={title}
        onClick={() => void openMail()}
      >
        <Mail size={18} aria-hidden="true" /> Enviar por correo
      </button>
      <button
        type="button"
        className="button-secondary"
        disabled={disabled}
        title={title}
        onClick={() => void openWhatsapp()}
      >
        <MessageCircle size={18} aria-hidden="true" /> Enviar por WhatsApp
      </button>
      <button
        type="button"
        className="button-secondary"
        disabled={disabled}
        title={title}
        onClick={() => void stopSharing()}
      >
        <LinkOff size={18} aria-hidden="true" /> Dejar de compartir
      </button>
      {online ? null : <small className="cell-note">{needsConnectionText}</small>}
      {mailing !== null ? (
        <DialogForm
          label={props.receiptName}
          title="Enviar por correo"
          submitLabel="Enviar"
          busyLabel="Enviando…"
          busy={busy}
          onCancel={() => setMailing(null)}
          onSubmit={() => void sendMail()}
        >
          <Field label="Correo del cliente">
            <input
              type="email"
              required
              maxLength={200}
              value={mailing.email}
              onChange={(event) => setMailing({ email: event.target.value })}
            />
          </Field>
        </DialogForm>
      ) : null}
    </div>
  );
}
