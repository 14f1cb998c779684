import type { CallResult } from "../session/index.ts";
import { decodeRows, readBoolean, readText } from "../shared/decode.ts";
import { decoded, withBackend } from "./calls.ts";

export interface ProductCategory {
  id: string;
  name: string;
  description: string | null;
  is_active: boolean;
}

export function decodeCategories(value: unknown): ProductCategory[] | null {
  return decodeRows(value, (row) => {
    const id = readText(row, "id");
    const name = readText(row, "name");
    const is_active = readBoolean(row, "is_active");
    if (id === null || name === null || is_active === null) return null;
    return { id, name, description: readText(row, "description"), is_active };
  });
}

/** Every category of the business, active or not, by name. */
export async function listCategories(businessId: string): Promise<CallResult<ProductCategory[]>> {
  return withBackend(async (client) => {
    const { data, error } = await client
      .from("categories")
      .select("id, name, description, is_active")
      .eq("business_id", businessId)
      .order("name", { ascending: true });
    if (error) return { data: null, error: error.message };
    return decoded(decodeCategories(data));
  });
}

/** The name goes as typed; a blank description is stored as none. */
export async function createCategory(
  businessId: string,
  name: string,
  description: string,
): Promise<CallResult<true>> {
  return withBackend(async (client) => {
    const { error } = await client.from("categories").insert({
      business_id: businessId,
      name,
      description: description.trim() === "" ? null : description,
    });
    return error ? { data: null, error: error.message } : { data: true, error: null };
  });
}
