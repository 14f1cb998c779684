// The supplier form's values and what they are sent as.
import type { SupplierRow } from "./answers.ts";

export interface SupplierForm {
  legal_name: string;
  rut: string;
  contact_name: string;
  phone: string;
  email: string;
  address: string;
}

export function supplierFormOf(row: SupplierRow | null): SupplierForm {
  return {
    legal_name: row?.legal_name ?? "",
    rut: row?.rut ?? "",
    contact_name: row?.contact_name ?? "",
    phone: row?.phone ?? "",
    email: row?.email ?? "",
    address: row?.address ?? "",
  };
}

const orNull = (text: string) => (text.trim() === "" ? null : text);

/** The name as typed; every other text as typed, or null when blank. */
export function supplierFields(form: SupplierForm) {
  return {
    legal_name: form.legal_name,
    rut: orNull(form.rut),
    contact_name: orNull(form.contact_name),
    phone: orNull(form.phone),
    email: orNull(form.email),
    address: orNull(form.address),
  };
}

/** An absent text shows as a dash; the RUT as it was stored. */
export function shown(text: string | null): string {
  return text === null || text === "" ? "—" : text;
}
