import { anyAnswer, callBackend, type CallResult } from "../shared/backend.ts";
import { serverRead, type ServerRead } from "../shared/query.ts";
import { categoryRows, type ProductCategory } from "./answers.ts";

export type { ProductCategory } from "./answers.ts";

/** Every category of the business, active or not, by name. */
export function listCategories(businessId: string): Promise<CallResult<ProductCategory[]>> {
  return callBackend(categoryRows, (client) =>
    client
      .from("categories")
      .select("id, name, description, is_active")
      .eq("business_id", businessId)
      .order("name", { ascending: true }),
  );
}

export function categoriesOf(businessId: string): ServerRead<ProductCategory[]> {
  return serverRead({
    businessId,
    reads: ["categories"],
    key: ["categories", "all"],
    call: () => listCategories(businessId),
  });
}

/** The name goes as typed; a blank description is stored as none. */
export function createCategory(
  businessId: string,
  name: string,
  description: string,
): Promise<CallResult<unknown>> {
  return callBackend(anyAnswer, (client) =>
    client.from("categories").insert({
      business_id: businessId,
      name,
      description: description.trim() === "" ? null : description,
    }),
  );
}
