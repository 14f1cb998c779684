// Where the report screen starts: the address's branch, dates and tab when it carries them; else
// the current month up to today, the products tab, and the branch the list offers first.
import { localDate } from "../shared/dates.ts";
import { isReportTab, type ReportTab } from "./exportRows.ts";

export interface InitialReportView {
  branchId: string | null;
  from: string;
  to: string;
  tab: ReportTab;
}

const dayPattern = /^\d{4}-\d{2}-\d{2}$/;

function dayOr(value: string | null, fallback: string): string {
  return value !== null && dayPattern.test(value) ? value : fallback;
}

export function initialReportView(params: URLSearchParams, now: Date): InitialReportView {
  const branch = params.get("branch");
  const tab = params.get("tab");
  return {
    branchId: branch !== null && branch !== "" ? branch : null,
    from: dayOr(params.get("from"), localDate(new Date(now.getFullYear(), now.getMonth(), 1))),
    to: dayOr(params.get("to"), localDate(now)),
    tab: isReportTab(tab) ? tab : "products",
  };
}
