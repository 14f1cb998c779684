import { decodeRows, readText, readTextList } from "../shared/decode.ts";
import { callProcedure } from "./backend.ts";

/** One business the signed-in user may enter, with the permission codes held there. */
export interface BusinessAccess {
  business_id: string;
  trade_name: string;
  permission_codes: string[];
}

/** Exact, case-sensitive: "Sales.read" is not "sales.read". No current business, no permission. */
export function hasPermission(current: BusinessAccess | null, code: string): boolean {
  return current !== null && current.permission_codes.includes(code);
}

/** The current business survives a reload while it is still in the list; otherwise the first one. */
export function chooseCurrentBusiness(
  currentId: string | null,
  businesses: readonly BusinessAccess[],
): string | null {
  if (currentId !== null && businesses.some((business) => business.business_id === currentId)) {
    return currentId;
  }
  return businesses[0]?.business_id ?? null;
}

export function decodeBusinessAccess(value: unknown): BusinessAccess[] | null {
  // The procedure answers nothing (no rows) for a user without businesses.
  if (value === null || value === undefined) return [];
  return decodeRows(value, (row) => {
    const business_id = readText(row, "business_id");
    const trade_name = readText(row, "trade_name");
    const permission_codes = readTextList(row, "permission_codes");
    if (business_id === null || trade_name === null || permission_codes === null) return null;
    return { business_id, trade_name, permission_codes };
  });
}

export async function loadBusinessAccess(): Promise<{ rows: BusinessAccess[]; failed: boolean }> {
  const { data, error } = await callProcedure("my_business_access");
  if (error !== null) return { rows: [], failed: true };
  const rows = decodeBusinessAccess(data);
  return rows ? { rows, failed: false } : { rows: [], failed: true };
}
