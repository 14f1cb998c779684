// One small typed function per backend call of the point of sale, and the reads its screens declare.
// Answers are checked against the schemas in answers.ts.
import { listActiveBranches, type Branch } from "../session/index.ts";
import { anyAnswer, callBackend, callProcedure, type CallResult } from "../shared/backend.ts";
import { newOperationId } from "../shared/operationId.ts";
import type { PagedDefinition } from "../shared/pagedRead.ts";
import { serverRead, type ServerRead } from "../shared/query.ts";
import {
  cashBranchRows,
  cashClosingRow,
  cashSessionRow,
  customerChoiceRows,
  dashboardSummaryRow,
  posCatalogRow,
  posProductRow,
  receiptRow,
  recordedSaleRow,
  refundRow,
  returnableSaleRow,
  saleItemRows,
  saleRows,
  scaleLabelSettingsRow,
  taxSettingsRow,
  type CashSession,
  type CustomerChoice,
  type DashboardSummary,
  type Receipt,
  type RecordedSale,
  type ReturnableSale,
  type SaleItemRow,
  type SaleRow,
} from "./answers.ts";
import {
  readBranches,
  readPosProducts,
  readScaleLabels,
  saveBranches,
  savePosProducts,
  saveScaleLabels,
  type PendingSale,
} from "./offlineQueue.ts";
import { productsOfCatalog, type PosProduct } from "./posRules.ts";
import type { TaxSettings } from "./saleMath.ts";
import type { ScaleLabelSettings } from "./scaleLabel.ts";

/** The branch list the point of sale keeps a copy of, so it opens without a connection. */
export function posBranchesOf(businessId: string): ServerRead<Branch[]> {
  return serverRead({
    businessId,
    reads: ["branches"],
    key: ["branches", "point-of-sale"],
    call: async () => {
      const answer = await listActiveBranches(businessId);
      // An empty answer keeps the saved list rather than leaving the seller without a branch.
      if (answer.error !== null || answer.data.length === 0) {
        return answer.error !== null
          ? answer
          : { data: readBranches(businessId) ?? [], error: null };
      }
      saveBranches(businessId, answer.data);
      return answer;
    },
    saved: () => {
      const saved = readBranches(businessId);
      return saved && saved.length > 0 ? { data: saved, savedAt: 0 } : null;
    },
  });
}

export function loadTaxSettings(businessId: string): Promise<CallResult<TaxSettings>> {
  return callBackend(taxSettingsRow, (client) =>
    client
      .from("businesses")
      .select("vat_rate,prices_include_vat,cash_rounding")
      .eq("id", businessId)
      .single(),
  );
}

export function taxSettingsOf(businessId: string): ServerRead<TaxSettings> {
  return serverRead({
    businessId,
    reads: ["settings"],
    key: ["tax"],
    call: () => loadTaxSettings(businessId),
  });
}

/**
 * How the shop's scales print their labels, kept on this machine so that labels read the same
 * without a connection.
 */
export function scaleLabelsOf(businessId: string): ServerRead<ScaleLabelSettings> {
  return serverRead({
    businessId,
    reads: ["settings"],
    key: ["scale-labels"],
    call: async () => {
      const answer = await callProcedure(
        "get_business_settings",
        { target_business_id: businessId },
        scaleLabelSettingsRow,
      );
      if (answer.error === null) saveScaleLabels(businessId, answer.data);
      return answer;
    },
    saved: () => {
      const saved = readScaleLabels(businessId);
      return saved ? { data: saved, savedAt: 0 } : null;
    },
  });
}

export function listCustomerChoices(businessId: string): Promise<CallResult<CustomerChoice[]>> {
  return callProcedure(
    "list_customers",
    { target_business_id: businessId, target_search: null, target_include_inactive: false },
    customerChoiceRows,
  );
}

export function customerChoicesOf(businessId: string): ServerRead<CustomerChoice[]> {
  return serverRead({
    businessId,
    reads: ["customers"],
    key: ["customers", "choices"],
    call: () => listCustomerChoices(businessId),
  });
}

/** Saving a large list takes a while: it waits until the screen is idle, after the seller can sell. */
function whenIdle(work: () => void): void {
  if (typeof window !== "undefined" && "requestIdleCallback" in window) {
    window.requestIdleCallback(work, { timeout: 5000 });
  } else {
    setTimeout(work, 0);
  }
}

/**
 * The branch's products with price and stock in one compact answer, saved for the next time the
 * machine is offline.
 */
async function loadPosProducts(
  businessId: string,
  branchId: string,
): Promise<CallResult<PosProduct[]>> {
  const answer = await callProcedure(
    "list_pos_catalog",
    { target_business_id: businessId, target_branch_id: branchId },
    posCatalogRow,
  );
  if (answer.error !== null) return answer;
  const products = productsOfCatalog(answer.data);
  whenIdle(() => void savePosProducts(businessId, branchId, products));
  return { data: products, error: null };
}

/** A scanned or typed code the loaded list does not have (a product added since it was loaded). */
export function findPosProduct(
  businessId: string,
  branchId: string,
  code: string,
): Promise<CallResult<PosProduct | null>> {
  return callProcedure(
    "find_pos_product",
    { target_business_id: businessId, target_branch_id: branchId, target_code: code },
    posProductRow,
  );
}

/** Opens from the saved list of the branch, if any; offline that is all there is. */
export function posProductsOf(businessId: string, branchId: string): ServerRead<PosProduct[]> {
  return serverRead({
    businessId,
    reads: ["stock", "products"],
    key: ["pos-products", branchId],
    call: () => loadPosProducts(businessId, branchId),
    saved: () => readPosProducts(businessId, branchId),
  });
}

/**
 * An online checkout is priced by the server. A queued sale already happened: it is recorded as it
 * was charged, at the moment it was made, with the unit prices the cart showed.
 */
export function saleArguments(sale: PendingSale, asCharged: boolean): Record<string, unknown> {
  const common = {
    target_business_id: sale.businessId,
    target_branch_id: sale.branchId,
    target_customer_id: sale.customerId,
    target_discount_amount: sale.discountAmount,
    target_payments: sale.payments,
    target_notes: sale.notes,
    target_operation_id: sale.id,
    ...(sale.documentType === undefined ? {} : { target_document_type: sale.documentType }),
  };
  if (!asCharged) {
    return {
      ...common,
      target_items: sale.items.map(({ product_id, quantity }) => ({ product_id, quantity })),
    };
  }
  return { ...common, target_items: sale.items, target_sold_at: sale.createdAt };
}

export function createSale(sale: PendingSale): Promise<CallResult<RecordedSale>> {
  return callProcedure("create_sale_v2", saleArguments(sale, false), recordedSaleRow);
}

/** A replay reads nothing of the answer: only whether the sale was recorded. */
export function recordQueuedSale(sale: PendingSale): Promise<CallResult<unknown>> {
  return callProcedure("create_sale_v2", saleArguments(sale, true), anyAnswer);
}

/** The server keeps who discarded a queued sale, the note and the refusal it had; a repeat is a no-op. */
export function discardPendingSale(request: {
  sale: PendingSale;
  reason: string;
  note: string;
}): Promise<CallResult<unknown>> {
  return callProcedure(
    "discard_pending_sale",
    {
      target_business_id: request.sale.businessId,
      target_operation_id: request.sale.id,
      target_note: request.note,
      target_reason: request.reason,
      target_record: request.sale,
    },
    anyAnswer,
  );
}

export function getSaleReceipt(businessId: string, saleId: string): Promise<CallResult<Receipt>> {
  return callProcedure(
    "get_sale_receipt",
    { target_business_id: businessId, target_sale_id: saleId },
    receiptRow,
  );
}

export function receiptOf(businessId: string, saleId: string): ServerRead<Receipt> {
  return serverRead({
    businessId,
    reads: ["sales"],
    key: ["sale", saleId, "receipt"],
    call: () => getSaleReceipt(businessId, saleId),
  });
}

/** Where the next page of the history starts: after this sale. */
export interface SaleCursor {
  sold_at: string;
  sale_number: number;
}

/** What the history looks for: one sale number, one calendar day of the shop, or everything. */
export interface SaleSearch {
  saleNumber: number | null;
  soldOn: string | null;
}

export function listSales(
  businessId: string,
  branchId: string,
  page: { after: SaleCursor | null; size: number; search: SaleSearch },
): Promise<CallResult<SaleRow[]>> {
  return callProcedure(
    "list_sales",
    {
      target_business_id: businessId,
      target_branch_id: branchId,
      target_limit: page.size,
      ...(page.after
        ? {
            target_before_sold_at: page.after.sold_at,
            target_before_number: page.after.sale_number,
          }
        : {}),
      ...(page.search.saleNumber !== null ? { target_sale_number: page.search.saleNumber } : {}),
      ...(page.search.soldOn !== null ? { target_sold_on: page.search.soldOn } : {}),
    },
    saleRows,
  );
}

/** The branch's sales, newest first, a page at a time. */
export function salesOfBranch(
  businessId: string,
  branchId: string,
  search: SaleSearch,
): PagedDefinition<SaleRow, SaleCursor> {
  return {
    businessId,
    reads: ["sales"],
    key: ["sales", branchId, search.saleNumber, search.soldOn],
    call: (after, size) => listSales(businessId, branchId, { after, size, search }),
    cursorOf: (sale) => ({ sold_at: sale.sold_at, sale_number: Number(sale.sale_number) }),
  };
}

export function listSaleItems(
  businessId: string,
  saleId: string,
): Promise<CallResult<SaleItemRow[]>> {
  return callProcedure(
    "list_sale_items",
    { target_business_id: businessId, target_sale_id: saleId },
    saleItemRows,
  );
}

export function saleItemsOf(businessId: string, saleId: string): ServerRead<SaleItemRow[]> {
  return serverRead({
    businessId,
    reads: ["sales"],
    key: ["sale", saleId, "items"],
    call: () => listSaleItems(businessId, saleId),
  });
}

export function cancelSale(request: {
  businessId: string;
  saleId: string;
  reason: string;
}): Promise<CallResult<unknown>> {
  return callProcedure(
    "cancel_sale",
    {
      target_business_id: request.businessId,
      target_sale_id: request.saleId,
      target_reason: request.reason,
      target_operation_id: newOperationId(),
    },
    anyAnswer,
  );
}

export function getReturnableSale(
  businessId: string,
  saleId: string,
): Promise<CallResult<ReturnableSale>> {
  return callProcedure(
    "get_returnable_sale",
    { target_business_id: businessId, target_sale_id: saleId },
    returnableSaleRow,
  );
}

export function returnableSaleOf(businessId: string, saleId: string): ServerRead<ReturnableSale> {
  return serverRead({
    businessId,
    reads: ["sales"],
    key: ["sale", saleId, "returnable"],
    call: () => getReturnableSale(businessId, saleId),
  });
}

export function processSaleReturn(request: {
  businessId: string;
  saleId: string;
  items: { sale_item_id: string; quantity: number }[];
  reason: string;
}): Promise<CallResult<{ refund_amount: number }>> {
  return callProcedure(
    "process_sale_return",
    {
      target_business_id: request.businessId,
      target_sale_id: request.saleId,
      target_items: request.items,
      target_reason: request.reason,
      target_operation_id: newOperationId(),
    },
    refundRow,
  );
}

export function getCurrentCashSession(
  businessId: string,
  branchId: string,
): Promise<CallResult<CashSession | null>> {
  return callProcedure(
    "get_current_cash_session",
    { target_business_id: businessId, target_branch_id: branchId },
    cashSessionRow,
  );
}

/**
 * The cash screen's branch choice: the active branches, and a branch closed with its drawer still
 * open, so that drawer can be counted and closed.
 */
export function cashBranchesOf(businessId: string): ServerRead<Branch[]> {
  return serverRead({
    businessId,
    reads: ["branches", "cash"],
    key: ["branches", "for-cash"],
    call: () =>
      callProcedure("list_cash_branches", { target_business_id: businessId }, cashBranchRows),
  });
}

export function cashSessionOf(
  businessId: string,
  branchId: string,
): ServerRead<CashSession | null> {
  return serverRead({
    businessId,
    reads: ["cash", "sales"],
    key: ["cash", branchId],
    call: () => getCurrentCashSession(businessId, branchId),
  });
}

export function openCashSession(request: {
  businessId: string;
  branchId: string;
  amount: number;
}): Promise<CallResult<unknown>> {
  return callProcedure(
    "open_cash_session",
    {
      target_business_id: request.businessId,
      target_branch_id: request.branchId,
      target_opening_amount: request.amount,
    },
    anyAnswer,
  );
}

export function registerCashMovement(request: {
  businessId: string;
  sessionId: string;
  type: "income" | "expense";
  amount: number;
  reason: string;
}): Promise<CallResult<unknown>> {
  return callProcedure(
    "register_cash_movement",
    {
      target_business_id: request.businessId,
      target_session_id: request.sessionId,
      target_type: request.type,
      target_amount: request.amount,
      target_reason: request.reason,
      target_operation_id: newOperationId(),
    },
    anyAnswer,
  );
}

/** Records that the drawer was opened without a sale, on the open session. */
export function openCashDrawer(request: {
  businessId: string;
  sessionId: string;
}): Promise<CallResult<unknown>> {
  return callProcedure(
    "open_cash_drawer",
    {
      target_business_id: request.businessId,
      target_session_id: request.sessionId,
      target_operation_id: newOperationId(),
    },
    anyAnswer,
  );
}

export function closeCashSession(request: {
  businessId: string;
  sessionId: string;
  counted: number;
  notes: string;
}): Promise<CallResult<{ difference_amount: number }>> {
  return callProcedure(
    "close_cash_session",
    {
      target_business_id: request.businessId,
      target_session_id: request.sessionId,
      target_counted_amount: request.counted,
      target_notes: request.notes,
    },
    cashClosingRow,
  );
}

export function getDashboardSummary(
  businessId: string,
  branchId: string,
  from: string,
  to: string,
): Promise<CallResult<DashboardSummary>> {
  return callProcedure(
    "get_dashboard_summary",
    {
      target_business_id: businessId,
      target_branch_id: branchId,
      target_date_from: from,
      target_date_to: to,
    },
    dashboardSummaryRow,
  );
}

export function dashboardOf(
  businessId: string,
  branchId: string,
  range: { from: string; to: string },
): ServerRead<DashboardSummary> {
  return serverRead({
    businessId,
    reads: ["sales", "stock", "products", "expenses"],
    key: ["dashboard", branchId, range.from, range.to],
    call: () => getDashboardSummary(businessId, branchId, range.from, range.to),
  });
}
