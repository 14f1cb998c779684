// The rules of electronic tax documents the interface applies itself: what a factura needs of its
// customer, when the folios or the certificate call for attention, how a document is titled and
// how a refusal is worded. The server decides every one of them again.
import { formatRut, isValidRut } from "../customers/index.ts";
import type { CallError } from "../shared/backend.ts";
import { calendarDateAtNoon, formatDate } from "../shared/dates.ts";
import { messageHasCode, refusalText } from "../shared/errors.ts";
import { joinPhrases } from "../workspace/branchRules.ts";

export const boletaType = 39;
export const facturaType = 33;
export const creditNoteType = 61;

/** The types a sale can be issued with at the counter. */
export type SaleDocumentType = typeof boletaType | typeof facturaType;

const documentNames: Record<number, { title: string; name: string }> = {
  [boletaType]: { title: "BOLETA ELECTRÓNICA", name: "Boleta electrónica" },
  [facturaType]: { title: "FACTURA ELECTRÓNICA", name: "Factura electrónica" },
  [creditNoteType]: { title: "NOTA DE CRÉDITO ELECTRÓNICA", name: "Nota de crédito electrónica" },
};

/** The upper-case title of the printed document; a type the interface does not know shows its code. */
export function documentTitle(type: number): string {
  return documentNames[type]?.title ?? `DOCUMENTO TIPO ${type}`;
}

export function documentName(type: number): string {
  return documentNames[type]?.name ?? `Documento tipo ${type}`;
}

const statusLabels: Record<string, string> = {
  pending: "Pendiente de envío",
  sent: "Enviado",
  accepted: "Aceptado",
  accepted_with_remarks: "Aceptado con reparos",
  rejected: "Rechazado",
};

/** How a document stands with the tax authority, as the shop reads it. */
export function documentStatusLabel(status: string): string {
  return statusLabels[status] ?? status;
}

/** The badge's tone for a document's standing: a rejection calls for the shop's attention. */
export function documentStatusTone(status: string): "active" | "inactive" | "warning" | "danger" {
  if (status === "rejected") return "danger";
  if (status === "accepted_with_remarks") return "warning";
  if (status === "accepted") return "active";
  return "inactive";
}

/** The dashboard's warning while documents stay rejected; nothing when none is. */
export function rejectedWarning(count: number): string | null {
  if (count <= 0) return null;
  return count === 1
    ? "1 documento tributario fue rechazado por el SII."
    : `${count} documentos tributarios fueron rechazados por el SII.`;
}

/** What a factura's receiver must have; the razón social is the customer's name. */
export interface FacturaReceiver {
  name: string;
  rut: string | null;
  giro: string | null;
  address: string | null;
  comuna: string | null;
}

const blank = (text: string | null) => text === null || text.trim() === "";

/** The customer's data a factura lacks, in the order the form asks for them; empty when complete. */
export function facturaGaps(customer: FacturaReceiver): string[] {
  const gaps: string[] = [];
  if (blank(customer.rut)) gaps.push("RUT");
  else if (!isValidRut(customer.rut ?? "")) gaps.push("un RUT válido");
  if (blank(customer.name)) gaps.push("razón social");
  if (blank(customer.giro)) gaps.push("giro");
  if (blank(customer.address)) gaps.push("dirección");
  if (blank(customer.comuna)) gaps.push("comuna");
  return gaps;
}

/** Why a factura cannot be sent for this customer, or null when it can. */
export function facturaProblem(customer: FacturaReceiver | null): string | null {
  if (customer === null) {
    return "Para emitir factura, elige un cliente con RUT, razón social, giro, dirección y comuna.";
  }
  const gaps = facturaGaps(customer);
  if (gaps.length === 0) return null;
  return `Para emitir factura, el cliente necesita ${joinPhrases(gaps)}. Complétalo en Clientes.`;
}

/** One document type's folios as the server counts them; `running_low` is its rule. */
export interface FolioCount {
  document_type: number;
  folios_left: number;
  running_low: boolean;
}

/** What the card says of a type whose folios run out (fewer than 10 % or 50 left), else null. */
export function folioWarning(count: FolioCount): string | null {
  const name = documentName(count.document_type).toLocaleLowerCase("es-CL");
  const left = Math.max(0, count.folios_left);
  if (left === 0) return `No quedan folios de ${name}: carga una nueva autorización (CAF).`;
  if (!count.running_low) return null;
  return `${left === 1 ? "Queda 1 folio" : `Quedan ${left} folios`} de ${name}: carga una nueva autorización (CAF) pronto.`;
}

const dayMs = 86_400_000;
export const certificateNoticeDays = 30;

/** A warning when the certificate has expired or expires within 30 days of `now`, else null. */
export function certificateWarning(expiresAt: string, now: Date = new Date()): string | null {
  const expiry = new Date(expiresAt);
  if (Number.isNaN(expiry.getTime())) return null;
  const shown = formatDate(localDay(expiry));
  if (expiry.getTime() <= now.getTime()) {
    return `El certificado venció el ${shown}. Carga uno vigente para seguir emitiendo.`;
  }
  const days = Math.ceil((expiry.getTime() - now.getTime()) / dayMs);
  if (days > certificateNoticeDays) return null;
  return `El certificado vence el ${shown} (${days === 1 ? "queda 1 día" : `quedan ${days} días`}). Carga uno nuevo antes de esa fecha.`;
}

function localDay(moment: Date): string {
  const pad = (value: number) => String(value).padStart(2, "0");
  return `${moment.getFullYear()}-${pad(moment.getMonth() + 1)}-${pad(moment.getDate())}`;
}

/** "Res. N° 80 de 2014": the authority's resolution and the year it was given. */
export function resolutionLine(number: string | number | null, date: string | null): string | null {
  if (number === null || String(number).trim() === "") return null;
  const day = date === null ? null : calendarDateAtNoon(date);
  return day === null ? `Res. N° ${number}` : `Res. N° ${number} de ${String(day.getFullYear())}`;
}

/** The signer's RUT as the card shows it. */
export function shownSignerRut(rut: string | null): string {
  return rut === null || rut === "" ? "—" : formatRut(rut);
}

/** The server's own sentence after the code word ("TAX_SETUP_INCOMPLETE: falta …"), if any. */
function detailOf(error: CallError, code: string): string {
  const at = error.message.indexOf(code);
  const detail = error.message
    .slice(at + code.length)
    .replace(/^[\s:.-]+/, "")
    .trim();
  if (detail === "") return "";
  return `${detail.charAt(0).toLocaleUpperCase("es-CL")}${detail.slice(1)}`;
}

export function certificateRefusal(error: CallError): string {
  return refusalText(
    error,
    [
      ["WRONG_CERTIFICATE_PASSWORD", "La contraseña del certificado no es correcta."],
      ["CERTIFICATE_EXPIRED", "El certificado está vencido: carga uno vigente."],
      ["INVALID_CERTIFICATE", "El archivo no es un certificado digital válido (.p12 o .pfx)."],
      ["INVALID_RUT", "El RUT del firmante no es válido."],
      [
        "SIGNER_RUT_REQUIRED",
        "El certificado no indica el RUT de su titular: escríbelo en RUT del firmante.",
      ],
    ],
    "No fue posible cargar el certificado.",
  );
}

export function folioRefusal(error: CallError): string {
  if (messageHasCode(error, "INVALID_CAF")) {
    const detail = detailOf(error, "INVALID_CAF");
    return `El archivo no es una autorización de folios válida para este negocio.${detail === "" ? "" : ` ${detail}`}`;
  }
  if (messageHasCode(error, "CAF_OVERLAPS")) {
    const detail = detailOf(error, "CAF_OVERLAPS");
    return `Ese rango de folios ya está cargado o se cruza con otro del mismo tipo.${detail === "" ? "" : ` ${detail}`}`;
  }
  if (messageHasCode(error, "CAF_OTHER_RUT")) {
    return `El archivo de folios no es de este negocio. ${detailOf(error, "CAF_OTHER_RUT")}`.trim();
  }
  return "No fue posible cargar la autorización de folios.";
}

export function taxSettingsRefusal(error: CallError): string {
  if (messageHasCode(error, "TAX_SETUP_INCOMPLETE")) {
    const detail = detailOf(error, "TAX_SETUP_INCOMPLETE");
    return detail === "" ? "Aún no se pueden activar los documentos electrónicos." : detail;
  }
  return refusalText(
    error,
    [
      [
        "INVALID_ACTECO",
        "Los códigos de actividad son números de hasta 6 cifras, cuatro a lo más.",
      ],
      ["INVALID_RESOLUTION", "El número de resolución no es válido."],
    ],
    "No fue posible guardar la facturación electrónica.",
  );
}
