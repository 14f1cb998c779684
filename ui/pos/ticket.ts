// The sale's ticket for an 80 mm (48 columns) or 58 mm (32 columns) receipt printer: first laid out
// as lines of text and symbols (pure, so the layout is testable column by column), then turned into
// ESC/POS bytes by the encoder library, loaded only when something is printed.
import { formatDateTime } from "../shared/dates.ts";
import { formatMoney } from "../shared/money.ts";
import { formatQuantity } from "../shared/quantity.ts";
import { documentTitle, resolutionLine } from "../tax/index.ts";
import type { Receipt } from "./answers.ts";
import { paymentListLabel } from "./saleMath.ts";

export type PaperWidth = 80 | 58;

export function paperColumns(paper: PaperWidth): number {
  return paper === 58 ? 32 : 48;
}

export interface TicketData {
  business: { trade_name: string; legal_name: string; rut: string; address: string };
  /** "BOLETA ELECTRÓNICA" and its folio, or "COMPROBANTE" and the sale's number. */
  title: string;
  number: string;
  /** The sale's own number beside a tax document's folio. */
  saleNumber: string | null;
  soldAt: string;
  cashier: string;
  branch: string;
  customer: { name: string; rut: string } | null;
  items: { name: string; quantity: number; unitPrice: number; amount: number }[];
  subtotal: number;
  discount: number;
  vatRate: string;
  vat: number;
  total: number;
  rounding: number;
  payments: { method: string; amount: number; tendered: number; change: number }[];
  footer: string;
  stamp: { ted: string; resolution: string | null } | null;
  /** Where the receipt can be seen again, when it has such an address. */
  address: string | null;
  closing: string | null;
}

export const internalDocumentText =
  "Documento interno, no válido como boleta electrónica tributaria.";
export const offlineDocumentText =
  "El documento tributario se emitirá cuando la venta se envíe al servidor.";

export function ticketFromReceipt(receipt: Receipt): TicketData {
  const own = receipt.document;
  return {
    business: receipt.business,
    title: own ? documentTitle(own.document_type) : "COMPROBANTE",
    number: `N° ${own ? own.folio : receipt.sale_number}`,
    saleNumber: own ? receipt.sale_number : null,
    soldAt: receipt.sold_at,
    cashier: receipt.seller,
    branch: receipt.branch.name,
    customer: receipt.customer,
    items: receipt.items.map((item) => ({
      name: item.product_name,
      quantity: item.quantity,
      unitPrice: item.unit_price,
      amount: item.line_total,
    })),
    subtotal: receipt.subtotal,
    discount: receipt.discount_amount,
    vatRate: receipt.business.vat_rate,
    vat: receipt.tax_amount,
    total: receipt.total,
    rounding: receipt.rounding,
    payments: receipt.payments.map((payment) => ({
      method: payment.method,
      amount: payment.amount,
      tendered: payment.tendered,
      change: payment.change_amount,
    })),
    footer: receipt.business.receipt_footer,
    stamp:
      own && own.ted
        ? { ted: own.ted, resolution: resolutionLine(own.resolution_number, own.resolution_date) }
        : null,
    address: null,
    closing: own ? null : internalDocumentText,
  };
}

/** One piece of the ticket: a line of text (already fitted to the paper) or a symbol. */
export type TicketPart =
  | { kind: "line"; text: string; align: "left" | "center"; bold: boolean }
  | { kind: "stamp"; ted: string }
  | { kind: "qr"; value: string };

/** Splits text into lines of at most `width` characters, at spaces where it can. */
export function wrapText(text: string, width: number): string[] {
  const lines: string[] = [];
  let line = "";
  for (const word of text.trim().split(/\s+/)) {
    if (word === "") continue;
    let rest = word;
    while (rest.length > width) {
      if (line !== "") {
        lines.push(line);
        line = "";
      }
      lines.push(rest.slice(0, width));
      rest = rest.slice(width);
    }
    if (line === "") line = rest;
    else if (line.length + 1 + rest.length <= width) line += ` ${rest}`;
    else {
      lines.push(line);
      line = rest;
    }
  }
  if (line !== "") lines.push(line);
  return lines;
}

/** A label on the left and an amount against the right edge; a long label wraps above it. */
function amountLines(label: string, amount: string, columns: number): string[] {
  const indent = /^ */.exec(label)?.[0] ?? "";
  const room = columns - amount.length - 1 - indent.length;
  const wrapped = wrapText(label, Math.max(room, 1)).map((line) => indent + line);
  const last = wrapped.pop() ?? "";
  return [
    ...wrapped,
    last + " ".repeat(Math.max(columns - last.length - amount.length, 1)) + amount,
  ];
}

export function ticketLayout(data: TicketData, columns: number): TicketPart[] {
  const parts: TicketPart[] = [];
  const left = (text: string, bold = false) => {
    for (const line of wrapText(text, columns))
      parts.push({ kind: "line", text: line, align: "left", bold });
  };
  const center = (text: string, bold = false) => {
    for (const line of wrapText(text, columns))
      parts.push({ kind: "line", text: line, align: "center", bold });
  };
  const amount = (label: string, value: string, bold = false) => {
    for (const line of amountLines(label, value, columns))
      parts.push({ kind: "line", text: line, align: "left", bold });
  };
  const rule = () =>
    parts.push({ kind: "line", text: "-".repeat(columns), align: "left", bold: false });

  center(data.business.trade_name, true);
  if (data.business.legal_name && data.business.legal_name !== data.business.trade_name)
    center(data.business.legal_name);
  if (data.business.rut) center(`RUT: ${data.business.rut}`);
  if (data.business.address) center(data.business.address);
  rule();
  center(data.title, true);
  center(data.number, true);
  rule();
  left(`Fecha: ${formatDateTime(data.soldAt)}`);
  if (data.branch) left(`Sucursal: ${data.branch}`);
  if (data.cashier) left(`Cajero: ${data.cashier}`);
  if (data.saleNumber) left(`Venta N° ${data.saleNumber}`);
  if (data.customer) {
    left(`Cliente: ${data.customer.name}`);
    if (data.customer.rut) left(`RUT cliente: ${data.customer.rut}`);
  }
  rule();
  for (const item of data.items) {
    left(item.name);
    amount(
      `  ${formatQuantity(item.quantity, "")} x ${formatMoney(item.unitPrice)}`,
      formatMoney(item.amount),
    );
  }
  rule();
  amount("Subtotal", formatMoney(data.subtotal));
  if (data.discount > 0) amount("Descuento", `-${formatMoney(data.discount)}`);
  amount(`IVA (${data.vatRate}%)`, formatMoney(data.vat));
  amount("TOTAL", formatMoney(data.total), true);
  if (data.rounding !== 0) {
    amount("Redondeo (Ley 20.956)", formatMoney(data.rounding));
    amount("Total a pagar en efectivo", formatMoney(data.total + data.rounding), true);
  }
  rule();
  for (const payment of data.payments) {
    amount(paymentListLabel(payment.method) ?? payment.method, formatMoney(payment.amount));
    if (payment.method === "cash") {
      amount("  Recibido", formatMoney(payment.tendered));
      amount("  Vuelto", formatMoney(payment.change));
    }
  }
  if (data.stamp) {
    rule();
    parts.push({ kind: "stamp", ted: data.stamp.ted });
    center("Timbre Electrónico SII");
    if (data.stamp.resolution) center(data.stamp.resolution);
    center("Verifique documento: www.sii.cl");
  }
  if (data.address) parts.push({ kind: "qr", value: data.address });
  if (data.footer || data.closing) rule();
  if (data.footer) center(data.footer, true);
  if (data.closing) center(data.closing);
  return parts;
}

/** The ticket's text as the paper shows it, symbols as a line naming them. */
export function ticketText(parts: TicketPart[], columns: number): string[] {
  return parts.map((part) => {
    if (part.kind === "stamp") return "[PDF417]";
    if (part.kind === "qr") return "[QR]";
    if (part.align === "left") return part.text;
    const pad = Math.floor((columns - part.text.length) / 2);
    return " ".repeat(Math.max(pad, 0)) + part.text;
  });
}

export interface TicketOptions {
  paper: PaperWidth;
  /** The drawer pin to pulse before the cut (2 or 5), or null for none. */
  drawerPin: 2 | 5 | null;
  copies: number;
}

/** ISO-8859-1 bytes: the stamp is signed over them, so they reach the symbol as they are. */
function latin1(text: string): number[] {
  const bytes: number[] = [];
  for (const char of text) {
    const code = char.codePointAt(0) ?? 63;
    bytes.push(code < 256 ? code : 63);
  }
  return bytes;
}

/**
 * The authority's stamp: PDF417, error correction level 5, rows three modules high, modules of two
 * dots (0.25 mm at 203 dpi, above the 0.17 mm minimum), as many columns as fit the paper's width.
 */
export const stampOptions = (paper: PaperWidth) => ({
  width: 2,
  height: 3,
  columns: paper === 58 ? 7 : 12,
  rows: 0,
  errorlevel: 5,
  truncated: false,
});

type Encoder = InstanceType<typeof import("@point-of-sale/receipt-printer-encoder").default>;

function stamp(encoder: Encoder, ted: string, paper: PaperWidth): void {
  const options = stampOptions(paper);
  const bytes = latin1(ted);
  // The library passes the symbol's text as ASCII only; a TED names people and products with
  // accents, so past ASCII the same commands are given with the text's own bytes.
  if (bytes.every((byte) => byte < 128)) {
    encoder.align("center").pdf417(ted, options).align("left");
    return;
  }
  const setting = (fn: number, value: number) => [0x1d, 0x28, 0x6b, 0x03, 0x00, 0x30, fn, value];
  const length = bytes.length + 3;
  encoder.raw([
    0x1b,
    0x61,
    0x01,
    ...setting(0x41, options.columns),
    ...setting(0x42, options.rows),
    ...setting(0x43, options.width),
    ...setting(0x44, options.height),
    ...[0x1d, 0x28, 0x6b, 0x04, 0x00, 0x30, 0x45, 0x30, 0x30 + options.errorlevel],
    ...setting(0x46, 0),
    ...[0x1d, 0x28, 0x6b, length & 0xff, (length >> 8) & 0xff, 0x30, 0x50, 0x30, ...bytes],
    ...[0x1d, 0x28, 0x6b, 0x03, 0x00, 0x30, 0x51, 0x30, 0x0a],
    0x1b,
    0x61,
    0x00,
  ]);
}

/** ESC/POS bytes of the parts: code page 858 for the Spanish letters, a cut after each copy. */
export async function encodeParts(
  parts: TicketPart[],
  options: TicketOptions,
): Promise<Uint8Array> {
  const { default: ReceiptPrinterEncoder } = await import("@point-of-sale/receipt-printer-encoder");
  const encoder = new ReceiptPrinterEncoder({
    columns: paperColumns(options.paper),
    newline: "\n",
    feedBeforeCut: 4,
  });
  encoder.initialize().codepage("cp858");
  const copies = Math.min(Math.max(Math.trunc(options.copies), 1), 5);
  for (let copy = 0; copy < copies; copy++) {
    if (copy === 0 && options.drawerPin !== null) encoder.pulse(options.drawerPin === 5 ? 1 : 0);
    for (const part of parts) {
      if (part.kind === "stamp") stamp(encoder, part.ted, options.paper);
      else if (part.kind === "qr") encoder.align("center").qrcode(part.value).align("left");
      else encoder.align(part.align).bold(part.bold).line(part.text).bold(false).align("left");
    }
    encoder.cut();
  }
  return encoder.encode();
}

export function encodeTicket(data: TicketData, options: TicketOptions): Promise<Uint8Array> {
  return encodeParts(ticketLayout(data, paperColumns(options.paper)), options);
}

export const testPageTitle = "Página de prueba";
export const spanishLetters = "ñ á é í ó ú ü ¿ ¡ ° Ñ ÁÉÍÓÚ Ü";

/** The same page as `tendalia --print-test`. */
export function testPageParts(address: string, paper: PaperWidth): TicketPart[] {
  const columns = paperColumns(paper);
  const line = (text: string, align: "left" | "center" = "left", bold = false): TicketPart => ({
    kind: "line",
    text,
    align,
    bold,
  });
  return [
    line(testPageTitle, "center", true),
    ...wrapText(`Impresora: ${address}`, columns).map((text) => line(text)),
    line(`Papel: ${paper} mm (${columns} columnas)`),
    line("-".repeat(columns)),
    line(spanishLetters),
  ];
}
