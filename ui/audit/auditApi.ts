// One small typed function per backend call of the audit screen, and the reads it declares.
import { callProcedure, type CallResult } from "../shared/backend.ts";
import type { PagedDefinition } from "../shared/pagedRead.ts";
import { serverRead, type ServerRead, type Topic } from "../shared/query.ts";
import { auditEventRows, auditPeopleRows, type AuditEvent, type AuditPerson } from "./answers.ts";

export interface AuditFilter {
  from: string;
  to: string;
  accountId: string | null;
  action: string | null;
  search: string;
}

/** Every kind of write may leave an event, so any of them reads the log again. */
const everyTopic: readonly Topic[] = [
  "branches",
  "products",
  "categories",
  "stock",
  "sales",
  "cash",
  "customers",
  "suppliers",
  "expenses",
  "purchases",
  "settings",
  "users",
  "payments",
  "payroll",
  "online-orders",
];

/** One page of events, newest first: the latest, or those numbered before `beforeSeq`. */
export function listAuditEvents(
  businessId: string,
  filter: AuditFilter,
  page: { beforeSeq: number | null; size: number },
): Promise<CallResult<AuditEvent[]>> {
  return callProcedure(
    "list_audit_events",
    {
      target_business_id: businessId,
      target_from: filter.from,
      target_to: filter.to,
      target_account_id: filter.accountId,
      target_action: filter.action,
      target_search: filter.search.trim() === "" ? null : filter.search.trim(),
      target_limit: page.size,
      target_before_seq: page.beforeSeq,
    },
    auditEventRows,
  );
}

export function auditEventsOf(
  businessId: string,
  filter: AuditFilter,
): PagedDefinition<AuditEvent, number> {
  return {
    businessId,
    reads: everyTopic,
    key: ["audit", filter.from, filter.to, filter.accountId, filter.action, filter.search.trim()],
    call: (beforeSeq, size) => listAuditEvents(businessId, filter, { beforeSeq, size }),
    cursorOf: (event) => event.seq,
  };
}

export function auditPeopleOf(businessId: string): ServerRead<AuditPerson[]> {
  return serverRead({
    businessId,
    reads: ["users"],
    key: ["audit-people"],
    call: () =>
      callProcedure("list_business_users", { target_business_id: businessId }, auditPeopleRows),
  });
}
