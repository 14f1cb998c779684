// The rules of payment links on this side: reading the form, the status looks, the share texts and
// which sentence a failed creation shows.
import * as v from "valibot";
import { formatMoney, toAmount } from "../shared/money.ts";
import { chargeAnswer, type PaymentRequest } from "./answers.ts";

/** What the share dialog shows. */
export interface PaymentCharge {
  reference: string;
  amount: number;
  description: string;
  checkoutUrl: string;
  expiresAt: string;
  /** Made with the server's test processor, where no money moves. */
  isTest: boolean;
}

export interface ChargeDraft {
  description: string;
  amount: string;
  payerEmail: string;
}

export const emptyChargeDraft: ChargeDraft = { description: "", amount: "", payerEmail: "" };

/** The body of `create-payment-request`. */
export interface ChargeBody {
  businessId: string;
  amount: number;
  description: string;
  payerEmail: string | null;
}

export const offlineText = "Necesitas conexión para generar un enlace de pago.";
export const invalidChargeText = "Ingresa un monto y una descripción válidos.";
export const createFailedText =
  "No fue posible crear el cobro. Revisa la conexión e inténtalo nuevamente.";
export const copiedText = "Enlace copiado.";
/** What every place showing a charge of the test processor says. */
export const testChargeText = "Prueba: no se mueve dinero";

/** The body to send, or the sentence that stops it: whole pesos from 1, a description of 2 or more. */
export function chargeBody(
  businessId: string,
  draft: ChargeDraft,
): { body: ChargeBody } | { error: string } {
  const amount = Math.round(Number(draft.amount));
  const description = draft.description.trim();
  const email = draft.payerEmail.trim();
  if (!Number.isFinite(amount) || amount < 1 || description.length < 2) {
    return { error: invalidChargeText };
  }
  return { body: { businessId, amount, description, payerEmail: email === "" ? null : email } };
}

export type StatusIcon = "clock" | "check" | "cross";

export interface StatusLook {
  label: string;
  /** The badge's class: its background and text colours. */
  tone: "payment-pending" | "payment-approved" | "payment-closed" | "payment-unknown";
  icon: StatusIcon;
}

const statusLooks: Record<string, StatusLook> = {
  pending: { label: "Pendiente", tone: "payment-pending", icon: "clock" },
  approved: { label: "Pagado", tone: "payment-approved", icon: "check" },
  rejected: { label: "Rechazado", tone: "payment-closed", icon: "cross" },
  cancelled: { label: "Cancelado", tone: "payment-closed", icon: "cross" },
  expired: { label: "Vencido", tone: "payment-closed", icon: "cross" },
};

/** A status the interface does not know shows an empty badge and the X. */
export function statusLook(status: string): StatusLook {
  return statusLooks[status] ?? { label: "", tone: "payment-unknown", icon: "cross" };
}

/** Only a pending request with a checkout address can be shown again as QR. */
export function canShowQr(row: PaymentRequest): boolean {
  return (
    row.status === "pending" && typeof row.checkout_url === "string" && row.checkout_url !== ""
  );
}

export function chargeOfRow(row: PaymentRequest): PaymentCharge {
  return {
    reference: row.reference,
    amount: toAmount(row.amount),
    description: row.description,
    checkoutUrl: row.checkout_url ?? "",
    expiresAt: row.expires_at,
    isTest: row.is_test,
  };
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/** A successful answer as the dialog shows it; nothing when it carries no checkout address. */
export function chargeOfAnswer(value: unknown): PaymentCharge | null {
  const parsed = v.safeParse(chargeAnswer, value);
  if (!parsed.success) return null;
  const answer = parsed.output;
  const checkoutUrl = text(answer.checkoutUrl);
  if (checkoutUrl === "") return null;
  return {
    reference: text(answer.reference),
    amount: toAmount(answer.amount as number | string | null | undefined),
    description: text(answer.description),
    checkoutUrl,
    expiresAt: text(answer.expiresAt),
    isTest: answer.isTest === true,
  };
}

/** The `error`, else the `message`, of a JSON body; nothing for anything else. */
export function bodySentence(body: unknown): string {
  const parsed = v.safeParse(chargeAnswer, body);
  if (!parsed.success) return "";
  return text(parsed.output.error) || text(parsed.output.message);
}

/**
 * The sentence of a failed creation: the answer's own `error`, then the server response's `error` or
 * `message`, then the failure's own message, then the general sentence.
 */
export function failureSentence(parts: {
  answerError: unknown;
  responseSentence: string;
  failureMessage: string;
}): string {
  return (
    text(parts.answerError) || parts.responseSentence || parts.failureMessage || createFailedText
  );
}

/** WhatsApp's click-to-chat share address with the charge's text. */
export function whatsappAddress(charge: PaymentCharge): string {
  const message = `${charge.description}: paga ${formatMoney(charge.amount)} de forma segura aquí: ${charge.checkoutUrl}`;
  return `https://wa.me/?text=${encodeURIComponent(message)}`;
}

/** QR Code settings: level M, 2 modules of quiet zone, 360 × 360 pixels, dark green on white. */
export const qrOptions = {
  errorCorrectionLevel: "M",
  margin: 2,
  width: 360,
  color: { dark: "#103f35ff", light: "#ffffffff" },
} as const;
