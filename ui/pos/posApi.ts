// One small typed function per backend call of the point of sale; rows are checked here, where they
// enter the interface.
import { backend, callProcedure, notConfiguredText, type CallResult } from "../session/index.ts";
import {
  decodeRows,
  isRecord,
  readBoolean,
  readNumber,
  readText,
  type JsonRecord,
} from "../shared/decode.ts";
import { newOperationId } from "../shared/operationId.ts";
import { decodeSummary, type DashboardSummary } from "./dashboardRules.ts";
import type { PendingSale } from "./offlineQueue.ts";
import type { TaxSettings } from "./saleMath.ts";

const unexpectedAnswerText = "Respuesta inesperada.";

function decoded<T>(value: T | null): CallResult<T> {
  return value === null
    ? { data: null, error: unexpectedAnswerText }
    : { data: value, error: null };
}

/** Procedures answer a list of rows; some answer one object. Either way, the first record. */
function firstRecord(value: unknown): JsonRecord | null {
  const row: unknown = Array.isArray(value) ? value[0] : value;
  return isRecord(row) ? row : null;
}

function noRowsAsEmpty<T>(value: unknown, decodeRow: (row: JsonRecord) => T | null): T[] | null {
  if (value === null || value === undefined) return [];
  return decodeRows(value, decodeRow);
}

function textOrEmpty(row: JsonRecord, key: string): string {
  return readText(row, key) ?? "";
}

export async function loadTaxSettings(businessId: string): Promise<CallResult<TaxSettings>> {
  if (!backend) return { data: null, error: notConfiguredText };
  try {
    const { data, error } = await backend
      .from("businesses")
      .select("vat_rate,prices_include_vat")
      .eq("id", businessId)
      .single();
    if (error) return { data: null, error: error.message };
    const row = isRecord(data) ? data : null;
    const vat_rate = row ? readNumber(row, "vat_rate") : null;
    const prices_include_vat = row ? readBoolean(row, "prices_include_vat") : null;
    return decoded(
      vat_rate !== null && prices_include_vat !== null ? { vat_rate, prices_include_vat } : null,
    );
  } catch (error) {
    return { data: null, error: error instanceof Error ? error.message : String(error) };
  }
}

export interface CustomerChoice {
  id: string;
  name: string;
  rut: string | null;
}

export async function listCustomerChoices(
  businessId: string,
): Promise<CallResult<CustomerChoice[]>> {
  const { data, error } = await callProcedure("list_customers", {
    target_business_id: businessId,
    target_search: null,
    target_include_inactive: false,
  });
  if (error !== null) return { data: null, error };
  return decoded(
    noRowsAsEmpty(data, (row) => {
      const id = readText(row, "id");
      const name = readText(row, "name");
      const rut = readText(row, "rut");
      return id !== null && name !== null ? { id, name, rut: rut === "" ? null : rut } : null;
    }),
  );
}

export interface RecordedSale {
  sale_number: number | string;
  change_amount: number;
}

/** The queued record and an online checkout travel the same way, with the record's id as the key. */
export async function createSale(sale: PendingSale): Promise<CallResult<RecordedSale>> {
  const { data, error } = await callProcedure("create_sale_v2", {
    target_business_id: sale.businessId,
    target_branch_id: sale.branchId,
    target_customer_id: sale.customerId,
    target_items: sale.items,
    target_discount_amount: sale.discountAmount,
    target_payments: sale.payments,
    target_notes: sale.notes,
    target_operation_id: sale.id,
  });
  if (error !== null) return { data: null, error };
  const row = firstRecord(data);
  if (!row) return { data: null, error: unexpectedAnswerText };
  const sale_number = readNumber(row, "sale_number") ?? readText(row, "sale_number") ?? "";
  return {
    data: { sale_number, change_amount: readNumber(row, "change_amount") ?? 0 },
    error: null,
  };
}

export interface ReceiptItem {
  product_name: string;
  internal_code: string;
  quantity: number;
  unit_price: number;
  line_total: number;
}

export interface ReceiptPayment {
  method: string;
  amount: number;
  tendered: number;
  change_amount: number;
}

export interface Receipt {
  sale_number: string;
  status: string;
  sold_at: string;
  seller: string;
  notes: string;
  cancellation_reason: string;
  subtotal: number;
  discount_amount: number;
  tax_amount: number;
  total: number;
  business: {
    trade_name: string;
    legal_name: string;
    rut: string;
    address: string;
    vat_rate: string;
    receipt_footer: string;
  };
  branch_name: string;
  customer: { name: string; rut: string } | null;
  items: ReceiptItem[];
  payments: ReceiptPayment[];
}

function numberText(row: JsonRecord, key: string): string {
  const value = row[key];
  if (typeof value === "number" || typeof value === "string") return String(value);
  return "";
}

export function decodeReceipt(value: unknown): Receipt | null {
  const row = firstRecord(value);
  if (!row) return null;
  const business = isRecord(row.business) ? row.business : null;
  const branch = isRecord(row.branch) ? row.branch : null;
  const customer = isRecord(row.customer) ? row.customer : null;
  const items = decodeRows(row.items ?? [], (item) => {
    const product_name = readText(item, "product_name");
    const quantity = readNumber(item, "quantity");
    const unit_price = readNumber(item, "unit_price");
    const line_total = readNumber(item, "line_total");
    if (product_name === null || quantity === null || unit_price === null || line_total === null) {
      return null;
    }
    return {
      product_name,
      internal_code: textOrEmpty(item, "internal_code"),
      quantity,
      unit_price,
      line_total,
    };
  });
  const payments = decodeRows(row.payments ?? [], (payment) => {
    const method = readText(payment, "method");
    const amount = readNumber(payment, "amount");
    if (method === null || amount === null) return null;
    return {
      method,
      amount,
      tendered: readNumber(payment, "tendered") ?? 0,
      change_amount: readNumber(payment, "change_amount") ?? 0,
    };
  });
  const sold_at = readText(row, "sold_at");
  const status = readText(row, "status");
  if (!business || items === null || payments === null || sold_at === null || status === null) {
    return null;
  }
  return {
    sale_number: numberText(row, "sale_number"),
    status,
    sold_at,
    seller: textOrEmpty(row, "seller"),
    notes: textOrEmpty(row, "notes"),
    cancellation_reason: textOrEmpty(row, "cancellation_reason"),
    subtotal: readNumber(row, "subtotal") ?? 0,
    discount_amount: readNumber(row, "discount_amount") ?? 0,
    tax_amount: readNumber(row, "tax_amount") ?? 0,
    total: readNumber(row, "total") ?? 0,
    business: {
      trade_name: textOrEmpty(business, "trade_name"),
      legal_name: textOrEmpty(business, "legal_name"),
      rut: textOrEmpty(business, "rut"),
      address: textOrEmpty(business, "address"),
      vat_rate: numberText(business, "vat_rate"),
      receipt_footer: textOrEmpty(business, "receipt_footer"),
    },
    branch_name: branch ? textOrEmpty(branch, "name") : "",
    customer: customer
      ? { name: textOrEmpty(customer, "name"), rut: textOrEmpty(customer, "rut") }
      : null,
    items,
    payments,
  };
}

export async function getSaleReceipt(
  businessId: string,
  saleId: string,
): Promise<CallResult<Receipt>> {
  const { data, error } = await callProcedure("get_sale_receipt", {
    target_business_id: businessId,
    target_sale_id: saleId,
  });
  if (error !== null) return { data: null, error };
  return decoded(decodeReceipt(data));
}

export interface SaleRow {
  id: string;
  sale_number: string;
  sold_at: string;
  total: number;
  payment_method: string;
  sold_by_name: string | null;
  status: string;
  cancellation_reason: string;
}

export async function listSales(
  businessId: string,
  branchId: string,
): Promise<CallResult<SaleRow[]>> {
  const { data, error } = await callProcedure("list_sales", {
    target_business_id: businessId,
    target_branch_id: branchId,
  });
  if (error !== null) return { data: null, error };
  return decoded(
    noRowsAsEmpty(data, (row) => {
      const id = readText(row, "id");
      const sold_at = readText(row, "sold_at");
      const total = readNumber(row, "total");
      const status = readText(row, "status");
      if (id === null || sold_at === null || total === null || status === null) return null;
      return {
        id,
        sale_number: numberText(row, "sale_number"),
        sold_at,
        total,
        payment_method: textOrEmpty(row, "payment_method"),
        sold_by_name: readText(row, "sold_by_name"),
        status,
        cancellation_reason: textOrEmpty(row, "cancellation_reason"),
      };
    }),
  );
}

export interface SaleItemRow {
  product_name: string;
  quantity: number;
  unit_price: number;
  line_total: number;
  internal_code: string;
}

export async function listSaleItems(
  businessId: string,
  saleId: string,
): Promise<CallResult<SaleItemRow[]>> {
  const { data, error } = await callProcedure("list_sale_items", {
    target_business_id: businessId,
    target_sale_id: saleId,
  });
  if (error !== null) return { data: null, error };
  return decoded(
    noRowsAsEmpty(data, (row) => {
      const product_name = readText(row, "product_name");
      const quantity = readNumber(row, "quantity");
      const unit_price = readNumber(row, "unit_price");
      const line_total = readNumber(row, "line_total");
      if (product_name === null || quantity === null || unit_price === null) return null;
      if (line_total === null) return null;
      return {
        product_name,
        quantity,
        unit_price,
        line_total,
        internal_code: textOrEmpty(row, "internal_code"),
      };
    }),
  );
}

export async function cancelSale(
  businessId: string,
  saleId: string,
  reason: string,
): Promise<CallResult<unknown>> {
  return callProcedure("cancel_sale", {
    target_business_id: businessId,
    target_sale_id: saleId,
    target_reason: reason,
    target_operation_id: newOperationId(),
  });
}

export interface ReturnableItem {
  sale_item_id: string;
  product_name: string;
  quantity_sold: number;
  quantity_returned: number;
  unit_price: number;
}

export interface ReturnableSale {
  sale_number: string;
  items: ReturnableItem[];
}

export async function getReturnableSale(
  businessId: string,
  saleId: string,
): Promise<CallResult<ReturnableSale>> {
  const { data, error } = await callProcedure("get_returnable_sale", {
    target_business_id: businessId,
    target_sale_id: saleId,
  });
  if (error !== null) return { data: null, error };
  const row = firstRecord(data);
  if (!row) return { data: null, error: unexpectedAnswerText };
  const items = decodeRows(row.items ?? [], (item) => {
    const sale_item_id = readText(item, "sale_item_id");
    const product_name = readText(item, "product_name");
    const quantity_sold = readNumber(item, "quantity_sold");
    const quantity_returned = readNumber(item, "quantity_returned");
    const unit_price = readNumber(item, "unit_price");
    if (sale_item_id === null || product_name === null || quantity_sold === null) return null;
    if (quantity_returned === null || unit_price === null) return null;
    return { sale_item_id, product_name, quantity_sold, quantity_returned, unit_price };
  });
  return decoded(items ? { sale_number: numberText(row, "sale_number"), items } : null);
}

export async function processSaleReturn(
  businessId: string,
  saleId: string,
  items: { sale_item_id: string; quantity: number }[],
  reason: string,
): Promise<CallResult<{ refund_amount: number }>> {
  const { data, error } = await callProcedure("process_sale_return", {
    target_business_id: businessId,
    target_sale_id: saleId,
    target_items: items,
    target_reason: reason,
    target_operation_id: newOperationId(),
  });
  if (error !== null) return { data: null, error };
  const row = firstRecord(data);
  return {
    data: { refund_amount: row ? (readNumber(row, "refund_amount") ?? 0) : 0 },
    error: null,
  };
}

export interface CashSession {
  id: string;
  opening_amount: number;
  expected_amount: number;
  opened_at: string;
}

export async function getCurrentCashSession(
  businessId: string,
  branchId: string,
): Promise<CallResult<CashSession | null>> {
  const { data, error } = await callProcedure("get_current_cash_session", {
    target_business_id: businessId,
    target_branch_id: branchId,
  });
  if (error !== null) return { data: null, error };
  const rows = noRowsAsEmpty(data, (row) => {
    const id = readText(row, "id");
    const opening_amount = readNumber(row, "opening_amount");
    const expected_amount = readNumber(row, "expected_amount");
    const opened_at = readText(row, "opened_at");
    if (id === null || opening_amount === null || expected_amount === null) return null;
    if (opened_at === null) return null;
    return { id, opening_amount, expected_amount, opened_at };
  });
  if (rows === null) return decoded(null);
  return { data: rows[0] ?? null, error: null };
}

export async function openCashSession(
  businessId: string,
  branchId: string,
  openingAmount: number,
): Promise<CallResult<unknown>> {
  return callProcedure("open_cash_session", {
    target_business_id: businessId,
    target_branch_id: branchId,
    target_opening_amount: openingAmount,
  });
}

export async function registerCashMovement(
  businessId: string,
  sessionId: string,
  type: "income" | "expense",
  amount: number,
  reason: string,
): Promise<CallResult<unknown>> {
  return callProcedure("register_cash_movement", {
    target_business_id: businessId,
    target_session_id: sessionId,
    target_type: type,
    target_amount: amount,
    target_reason: reason,
    target_operation_id: newOperationId(),
  });
}

export async function closeCashSession(
  businessId: string,
  sessionId: string,
  countedAmount: number,
  notes: string,
): Promise<CallResult<{ difference_amount: number }>> {
  const { data, error } = await callProcedure("close_cash_session", {
    target_business_id: businessId,
    target_session_id: sessionId,
    target_counted_amount: countedAmount,
    target_notes: notes,
  });
  if (error !== null) return { data: null, error };
  const row = firstRecord(data);
  return {
    data: { difference_amount: row ? (readNumber(row, "difference_amount") ?? 0) : 0 },
    error: null,
  };
}

export async function getDashboardSummary(
  businessId: string,
  branchId: string,
  from: string,
  to: string,
): Promise<CallResult<DashboardSummary>> {
  const { data, error } = await callProcedure("get_dashboard_summary", {
    target_business_id: businessId,
    target_branch_id: branchId,
    target_date_from: from,
    target_date_to: to,
  });
  if (error !== null) return { data: null, error };
  return decoded(decodeSummary(data));
}
