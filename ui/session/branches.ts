import { decodeRows, readText } from "../shared/decode.ts";
import { backend, notConfiguredText, type CallResult } from "./backend.ts";

export interface Branch {
  id: string;
  name: string;
}

/**
 * The active branches of a business, in the backend's order unless `orderByName` (inventory). Every
 * screen with a branch choice goes through here, so they all agree on what "active" means.
 */
export async function listActiveBranches(
  businessId: string,
  options: { orderByName?: boolean } = {},
): Promise<CallResult<Branch[]>> {
  if (!backend) return { data: null, error: notConfiguredText };
  try {
    let query = backend
      .from("branches")
      .select("id, name")
      .eq("business_id", businessId)
      .eq("is_active", true);
    if (options.orderByName) query = query.order("name", { ascending: true });
    const { data, error } = await query;
    if (error) return { data: null, error: error.message };
    const rows = decodeRows(data, (row) => {
      const id = readText(row, "id");
      const name = readText(row, "name");
      return id !== null && name !== null ? { id, name } : null;
    });
    return rows ? { data: rows, error: null } : { data: null, error: "Respuesta inesperada." };
  } catch (error) {
    return { data: null, error: error instanceof Error ? error.message : String(error) };
  }
}

/** The first active branch alone: where a new product's initial stock goes. */
export async function firstActiveBranchId(businessId: string): Promise<CallResult<string | null>> {
  if (!backend) return { data: null, error: notConfiguredText };
  try {
    const { data, error } = await backend
      .from("branches")
      .select("id")
      .eq("business_id", businessId)
      .eq("is_active", true)
      .limit(1);
    if (error) return { data: null, error: error.message };
    const rows = decodeRows(data, (row) => readText(row, "id"));
    if (!rows) return { data: null, error: "Respuesta inesperada." };
    return { data: rows[0] ?? null, error: null };
  } catch (error) {
    return { data: null, error: error instanceof Error ? error.message : String(error) };
  }
}
