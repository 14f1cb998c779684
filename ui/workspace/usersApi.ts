import { FunctionsHttpError } from "@supabase/supabase-js";
import { backend, callProcedure, notConfiguredText, type CallResult } from "../session/index.ts";
import { decodeRows, isRecord, readText } from "../shared/decode.ts";

export const roles = [
  { code: "admin", label: "Administrador" },
  { code: "cashier", label: "Vendedor o cajero" },
  { code: "inventory", label: "Encargado de inventario" },
  { code: "viewer", label: "Usuario de consulta" },
] as const;

export type RoleCode = (typeof roles)[number]["code"];

export interface BusinessUserRow {
  membership_id: string;
  full_name: string;
  email: string;
  role_name: string | null;
  status: string;
}

export function decodeBusinessUsers(value: unknown): BusinessUserRow[] | null {
  if (value === null || value === undefined) return [];
  return decodeRows(value, (row) => {
    const membership_id = readText(row, "membership_id") ?? numberText(row["membership_id"]);
    const full_name = readText(row, "full_name");
    const email = readText(row, "email");
    const status = readText(row, "status");
    if (membership_id === null || full_name === null || email === null || status === null) {
      return null;
    }
    return { membership_id, full_name, email, role_name: readText(row, "role_name"), status };
  });
}

function numberText(value: unknown): string | null {
  return typeof value === "number" ? String(value) : null;
}

export async function listBusinessUsers(
  businessId: string,
): Promise<CallResult<BusinessUserRow[]>> {
  const { data, error } = await callProcedure("list_business_users", {
    target_business_id: businessId,
  });
  if (error !== null) return { data: null, error };
  const rows = decodeBusinessUsers(data);
  return rows ? { data: rows, error: null } : { data: null, error: "Respuesta inesperada." };
}

export interface NewBusinessUser {
  businessId: string;
  fullName: string;
  email: string;
  roleCode: RoleCode;
}

export const createUserFallbackText =
  "No fue posible crear el usuario. Revisa los datos o la conexión.";

function errorField(value: unknown): string | null {
  return isRecord(value) ? readText(value, "error") : null;
}

/**
 * Creates the account, its membership and the invitation. Answers null on success, else the text to
 * show: the answer's own `error`, then the `error` of a failed response's JSON body, then a fallback.
 */
export async function createBusinessUser(user: NewBusinessUser): Promise<string | null> {
  if (!backend) return notConfiguredText;
  try {
    const { data, error } = await backend.functions.invoke("create-business-user", {
      body: { ...user },
    });
    const answered = errorField(data as unknown);
    if (answered) return answered;
    if (!error) return null;
    if (error instanceof FunctionsHttpError && error.context instanceof Response) {
      try {
        return errorField(await error.context.json()) ?? createUserFallbackText;
      } catch {
        return createUserFallbackText;
      }
    }
    return createUserFallbackText;
  } catch {
    return createUserFallbackText;
  }
}
