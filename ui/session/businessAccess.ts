import * as v from "valibot";
import { callProcedure, type CallResult } from "../shared/backend.ts";
import { readStored, writeStored } from "../shared/localStore.ts";
import { businessAccessRows, type BusinessAccess } from "./answers.ts";

export type { BusinessAccess } from "./answers.ts";

/** Exact, case-sensitive: "Sales.read" is not "sales.read". No current business, no permission. */
export function hasPermission(current: BusinessAccess | null | undefined, code: string): boolean {
  return current != null && current.permission_codes.includes(code);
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

/** The businesses the signed-in user may enter; none for a user without businesses yet. */
export function listBusinessAccess(): Promise<CallResult<BusinessAccess[]>> {
  return callProcedure("my_business_access", {}, businessAccessRows);
}

function savedAccessKey(userId: string): string {
  return `tendalia:business-access:${userId}`;
}

/**
 * The list as last answered, so a window reloaded without a connection still knows its businesses
 * and can sell from their saved lists. What it permits is checked again by the server on every call.
 */
export function saveBusinessAccess(userId: string, businesses: readonly BusinessAccess[]): void {
  writeStored(savedAccessKey(userId), businesses);
}

export function readBusinessAccess(userId: string): BusinessAccess[] | null {
  const stored = readStored(savedAccessKey(userId));
  if (!Array.isArray(stored)) return null;
  const parsed = v.safeParse(businessAccessRows, stored);
  return parsed.success ? parsed.output : null;
}
