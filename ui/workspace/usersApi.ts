import { FunctionsHttpError } from "@supabase/supabase-js";
import * as v from "valibot";
import { backend, callProcedure, notConfiguredText, type CallResult } from "../shared/backend.ts";
import { serverRead, type ServerRead } from "../shared/query.ts";
import { businessUserRows, functionAnswer, type BusinessUserRow } from "./answers.ts";

export type { BusinessUserRow } from "./answers.ts";

export const roles = [
  { code: "admin", label: "Administrador" },
  { code: "cashier", label: "Vendedor o cajero" },
  { code: "inventory", label: "Encargado de inventario" },
  { code: "viewer", label: "Usuario de consulta" },
] as const;

export type RoleCode = (typeof roles)[number]["code"];

/** Membership states in words; a state nobody here knows shows as it came. */
const memberStatuses = [
  { code: "active", label: "Activo" },
  { code: "invited", label: "Invitación pendiente" },
  { code: "disabled", label: "Desactivado" },
] as const;

export function memberStatusLabel(code: string): string {
  return memberStatuses.find((status) => status.code === code)?.label ?? code;
}

export function listBusinessUsers(businessId: string): Promise<CallResult<BusinessUserRow[]>> {
  return callProcedure("list_business_users", { target_business_id: businessId }, businessUserRows);
}

export function usersOf(businessId: string): ServerRead<BusinessUserRow[]> {
  return serverRead({
    businessId,
    reads: ["users"],
    key: ["users"],
    call: () => listBusinessUsers(businessId),
  });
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
  const parsed = v.safeParse(functionAnswer, value);
  return parsed.success && typeof parsed.output.error === "string" ? parsed.output.error : null;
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
