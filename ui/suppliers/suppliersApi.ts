import { anyAnswer, callBackend, type CallResult } from "../shared/backend.ts";
import { serverRead, type ServerRead } from "../shared/query.ts";
import {
  supplierChoiceRows,
  supplierRows,
  type SupplierChoice,
  type SupplierRow,
} from "./answers.ts";
import { supplierFields, type SupplierForm } from "./rules.ts";

export type { SupplierChoice, SupplierRow } from "./answers.ts";

/** The suppliers still offered (purchase orders, expenses), by name. */
export function listActiveSuppliers(businessId: string): Promise<CallResult<SupplierChoice[]>> {
  return callBackend(supplierChoiceRows, (client) =>
    client
      .from("suppliers")
      .select("id, legal_name")
      .eq("business_id", businessId)
      .eq("is_active", true)
      .order("legal_name", { ascending: true }),
  );
}

export function activeSuppliersOf(businessId: string): ServerRead<SupplierChoice[]> {
  return serverRead({
    businessId,
    reads: ["suppliers"],
    key: ["suppliers", "active"],
    call: () => listActiveSuppliers(businessId),
  });
}

/** Every supplier of the business, active or not, by name. */
export function listSuppliers(businessId: string): Promise<CallResult<SupplierRow[]>> {
  return callBackend(supplierRows, (client) =>
    client
      .from("suppliers")
      .select("id, legal_name, rut, contact_name, phone, email, address, is_active")
      .eq("business_id", businessId)
      .order("legal_name", { ascending: true }),
  );
}

export function suppliersOf(businessId: string): ServerRead<SupplierRow[]> {
  return serverRead({
    businessId,
    reads: ["suppliers"],
    key: ["suppliers", "all"],
    call: () => listSuppliers(businessId),
  });
}

export function createSupplier(
  businessId: string,
  form: SupplierForm,
): Promise<CallResult<unknown>> {
  return callBackend(anyAnswer, (client) =>
    client.from("suppliers").insert({ business_id: businessId, ...supplierFields(form) }),
  );
}

export function updateSupplier(
  supplierId: string,
  form: SupplierForm,
): Promise<CallResult<unknown>> {
  return callBackend(anyAnswer, (client) =>
    client.from("suppliers").update(supplierFields(form)).eq("id", supplierId),
  );
}

export function setSupplierActive(
  supplierId: string,
  active: boolean,
): Promise<CallResult<unknown>> {
  return callBackend(anyAnswer, (client) =>
    client.from("suppliers").update({ is_active: active }).eq("id", supplierId),
  );
}
