// The report screen's one backend call, and the read it declares.
import { anyAnswer, callProcedure, type CallResult } from "../shared/backend.ts";
import { serverRead, type ServerRead } from "../shared/query.ts";
import { businessReportAnswer, type BusinessReport } from "./answers.ts";

export interface ReportPeriod {
  from: string;
  to: string;
}

export function getBusinessReport(
  businessId: string,
  branchId: string,
  period: ReportPeriod,
): Promise<CallResult<BusinessReport>> {
  return callProcedure(
    "get_business_report",
    {
      target_business_id: businessId,
      target_branch_id: branchId,
      target_date_from: period.from,
      target_date_to: period.to,
    },
    businessReportAnswer,
  );
}

/** Loaded again whenever a sale, an expense or the stock changes, since its figures come from them. */
export function businessReportOf(
  businessId: string,
  branchId: string,
  period: ReportPeriod,
): ServerRead<BusinessReport> {
  return serverRead({
    businessId,
    reads: ["sales", "expenses", "stock"],
    key: ["business-report", branchId, period.from, period.to],
    call: () => getBusinessReport(businessId, branchId, period),
  });
}

/** Said before a report file is written, so the log keeps who took which figures away. */
export function recordReportExport(
  businessId: string,
  report: {
    report: string;
    format: "csv" | "xls" | "pdf";
    branchId?: string;
    from?: string;
    to?: string;
  },
): Promise<CallResult<unknown>> {
  return callProcedure(
    "record_report_export",
    {
      target_business_id: businessId,
      target_report: report.report,
      target_format: report.format,
      target_branch_id: report.branchId ?? null,
      target_date_from: report.from ?? null,
      target_date_to: report.to ?? null,
    },
    anyAnswer,
  );
}
