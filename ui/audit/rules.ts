// The audit screen's words: a Spanish label per action code and per recorded field, values as a
// person reads them, where each subject's screen is, and the CSV export of the events shown.
import { formatDateTime, localDate } from "../shared/dates.ts";
import { formatMoney } from "../shared/money.ts";
import { sheetCellText } from "../shared/sheetCell.ts";

/** Every action the log records, in the order the filter offers them. */
export const auditActions = [
  { code: "sale.cancelled", label: "Venta anulada" },
  { code: "sale.returned", label: "Devolución" },
  { code: "sale.discount_over_limit", label: "Descuento sobre el límite del cajero" },
  { code: "sale.offline_discarded", label: "Venta sin conexión descartada" },
  { code: "sale.offline_differed", label: "Venta sin conexión con precio o stock distinto" },
  { code: "cash.session_opened", label: "Caja abierta" },
  { code: "cash.session_closed", label: "Caja cerrada" },
  { code: "cash.movement_registered", label: "Movimiento de caja" },
  { code: "cash.drawer_opened", label: "Cajón abierto sin venta" },
  { code: "stock.adjusted", label: "Ajuste de stock" },
  { code: "stock.transferred", label: "Transferencia de stock" },
  { code: "product.price_changed", label: "Cambio de precio" },
  { code: "product.cost_changed", label: "Cambio de costo" },
  { code: "product.deactivated", label: "Producto desactivado" },
  { code: "product.reactivated", label: "Producto reactivado" },
  { code: "category.deactivated", label: "Categoría desactivada" },
  { code: "branch.opened", label: "Sucursal abierta" },
  { code: "branch.closed", label: "Sucursal cerrada" },
  { code: "member.added", label: "Persona agregada" },
  { code: "member.role_changed", label: "Cambio de rol" },
  { code: "member.removed", label: "Persona quitada" },
  { code: "member.invited", label: "Invitación enviada" },
  { code: "settings.business_changed", label: "Configuración del negocio" },
  { code: "settings.storefront_changed", label: "Configuración de la tienda online" },
  { code: "settings.tax_changed", label: "Configuración tributaria" },
  { code: "tax.certificate_loaded", label: "Certificado digital cargado" },
  { code: "tax.folios_loaded", label: "Archivo de folios cargado" },
  { code: "payroll.settlement_saved", label: "Liquidación guardada" },
  { code: "payroll.settlement_replaced", label: "Liquidación reemplazada" },
  { code: "report.exported", label: "Reporte exportado" },
] as const;

/** The action's label; a code this interface does not know yet shows as it came. */
export function actionLabel(code: string): string {
  return auditActions.find((action) => action.code === code)?.label ?? code;
}

const roleLabels: Record<string, string> = {
  admin: "Administrador",
  cashier: "Vendedor o cajero",
  inventory: "Encargado de inventario",
  viewer: "Usuario de consulta",
};

/** The role the person held when acting; the server's own command line has none. */
export function roleLabel(code: string): string {
  if (code === "") return "Servidor";
  return roleLabels[code] ?? code;
}

const fieldLabels: Record<string, string> = {
  status: "Estado",
  refund_amount: "Reembolso",
  discount: "Descuento",
  subtotal: "Subtotal",
  refusal: "Motivo del rechazo",
  opening_amount: "Monto inicial",
  type: "Tipo",
  amount: "Monto",
  expected_amount: "Esperado",
  counted_amount: "Contado",
  difference_amount: "Diferencia",
  movement_type: "Movimiento",
  sale_price: "Precio de venta",
  purchase_price: "Precio de compra",
  is_active: "Activo",
  email: "Correo",
  role: "Rol",
  report: "Reporte",
  format: "Formato",
  from: "Desde",
  to: "Hasta",
  period: "Período",
  gross_pay: "Total haberes",
  net_pay: "Líquido a pagar",
  trade_name: "Nombre de fantasía",
  legal_name: "Razón social",
  rut: "RUT",
  address: "Dirección",
  phone: "Teléfono",
  vat_rate: "IVA (%)",
  prices_include_vat: "Precios incluyen IVA",
  allow_negative_stock: "Permite stock negativo",
  receipt_footer: "Pie del comprobante",
  receipt_show_rut: "Comprobante muestra RUT",
  receipt_show_address: "Comprobante muestra dirección",
  scale_label_prefixes: "Prefijos de balanza",
  scale_label_code_length: "Dígitos del código de balanza",
  scale_label_value: "Etiqueta de balanza indica",
  public_store_slug: "Dirección de la tienda",
  is_enabled: "Tienda activa",
  branch_id: "Sucursal de la tienda",
  selling_branch_id: "Sucursal que vende",
};

/** "price:Pan" and "stock:Casa matriz" name what they are about after the colon. */
export function fieldLabel(key: string): string {
  const [kind, ...rest] = key.split(":");
  const about = rest.join(":");
  if (about !== "" && kind === "price") return `Precio · ${about}`;
  if (about !== "" && kind === "stock") return `Stock · ${about}`;
  return fieldLabels[key] ?? key;
}

const moneyFields = new Set([
  "refund_amount",
  "discount",
  "subtotal",
  "opening_amount",
  "amount",
  "expected_amount",
  "counted_amount",
  "difference_amount",
  "sale_price",
  "purchase_price",
  "gross_pay",
  "net_pay",
]);

const valueWords: Record<string, Record<string, string>> = {
  status: {
    completed: "Completada",
    cancelled: "Anulada",
    returned: "Devuelta",
    partially_returned: "Devuelta en parte",
  },
  type: { income: "Ingreso", expense: "Egreso" },
  role: roleLabels,
  format: { csv: "CSV", xls: "Planilla", pdf: "PDF" },
  scale_label_value: { weight: "Peso en gramos", price: "Precio en pesos" },
};

/** A recorded value as a person reads it: amounts in pesos, yes or no, "—" for nothing. */
export function formatValue(key: string, value: unknown): string {
  if (value === null || value === undefined || value === "") return "—";
  if (typeof value === "boolean") return value ? "Sí" : "No";
  if (typeof value === "number" && (moneyFields.has(key) || key.startsWith("price:"))) {
    return formatMoney(value);
  }
  if (typeof value === "string") return valueWords[key]?.[value] ?? value;
  if (typeof value === "number") return String(value);
  return JSON.stringify(value);
}

export interface FieldChange {
  key: string;
  label: string;
  before: string;
  after: string;
}

/** Every field of the event, before → after, in the order recorded (before's fields first). */
export function fieldChanges(
  before: Record<string, unknown>,
  after: Record<string, unknown>,
): FieldChange[] {
  const keys = [...new Set([...Object.keys(before), ...Object.keys(after)])];
  return keys.map((key) => ({
    key,
    label: fieldLabel(key),
    before: key in before ? formatValue(key, before[key]) : "—",
    after: key in after ? formatValue(key, after[key]) : "—",
  }));
}

/** The screen a subject is seen on; null where it has none. */
export function subjectRoute(kind: string, id: string): string | null {
  switch (kind) {
    case "sale":
      return `/ventas/${encodeURIComponent(id)}/comprobante`;
    case "product":
      return "/productos";
    case "cash":
      return "/caja";
    case "branch":
    case "business":
    case "storefront":
      return "/configuracion";
    case "member":
      return "/usuarios";
    case "payroll":
      return "/remuneraciones";
    case "report":
      return "/reportes";
    default:
      return null;
  }
}

/** From the first day of this month to today. */
export function monthToDate(today: Date): { from: string; to: string } {
  return {
    from: localDate(new Date(today.getFullYear(), today.getMonth(), 1)),
    to: localDate(today),
  };
}

export interface AuditCsvEvent {
  seq: number;
  occurred_at: string;
  actor_name: string;
  actor_role: string;
  action: string;
  subject_label: string;
  before: Record<string, unknown>;
  after: Record<string, unknown>;
  reason: string | null;
  hash: string;
}

const csvColumns = [
  "N°",
  "Fecha y hora",
  "Persona",
  "Rol",
  "Acción",
  "Asunto",
  "Antes",
  "Después",
  "Motivo",
  "Hash",
];

function quoted(text: string): string {
  return `"${sheetCellText(text).replaceAll('"', '""')}"`;
}

function side(changes: FieldChange[], which: "before" | "after"): string {
  return changes.map((change) => `${change.label}: ${change[which]}`).join("; ");
}

/** The events as a CSV file: BOM, ";" between quoted cells, CR LF between lines, as the reports are. */
export function auditCsv(events: readonly AuditCsvEvent[]): string {
  const lines = [
    csvColumns.map(quoted).join(";"),
    ...events.map((event) => {
      const changes = fieldChanges(event.before, event.after);
      return [
        String(event.seq),
        formatDateTime(event.occurred_at),
        event.actor_name,
        roleLabel(event.actor_role),
        actionLabel(event.action),
        event.subject_label,
        side(changes, "before"),
        side(changes, "after"),
        event.reason ?? "",
        event.hash,
      ]
        .map(quoted)
        .join(";");
    }),
  ];
  return `\uFEFF${lines.join("\r\n")}`;
}
