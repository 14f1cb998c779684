import { FunctionsHttpError } from "@supabase/supabase-js";
import * as v from "valibot";
import {
  anyAnswer,
  backend,
  callProcedure,
  notConfiguredText,
  type CallResult,
} from "../shared/backend.ts";
import { refusalText } from "../shared/errors.ts";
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
 * The one confirmation for a created user: the server answers alike whether or not the address
 * already had an account, so that adding people tells nobody who uses Tendalia.
 */
export const invitationSentText =
  "Invitación enviada. El usuario recibirá un correo para definir su contraseña.";

export type CreateUserOutcome = { problem: string } | { problem: null; confirmation: string };

/**
 * Creates the account (or takes the existing one), its membership and the e-mail. A failure comes
 * back as the text to show: the answer's own `error`, then the `error` of a failed response's JSON
 * body, then a fallback.
 */
export async function createBusinessUser(user: NewBusinessUser): Promise<CreateUserOutcome> {
  if (!backend) return { problem: notConfiguredText };
  try {
    const { data, error } = await backend.functions.invoke("create-business-user", {
      body: { ...user },
    });
    const answered = errorField(data as unknown);
    if (answered) return { problem: answered };
    if (!error) return { problem: null, confirmation: invitationSentText };
    if (error instanceof FunctionsHttpError && error.context instanceof Response) {
      try {
        return { problem: errorField(await error.context.json()) ?? createUserFallbackText };
      } catch {
        return { problem: createUserFallbackText };
      }
    }
    return { problem: createUserFallbackText };
  } catch {
    return { problem: createUserFallbackText };
  }
}

/** A pending member's invitation again, with a new link (the first one expired or was lost). */
export function resendInvitation(
  businessId: string,
  membershipId: string,
): Promise<CallResult<unknown>> {
  return callProcedure(
    "resend_invitation",
    { target_business_id: businessId, target_membership_id: membershipId },
    anyAnswer,
  );
}

export function resendFailureText(error: Parameters<typeof refusalText>[0]): string {
  return refusalText(
    error,
    [["INVITATION_NOT_PENDING", "Ese usuario ya aceptó su invitación."]],
    "No fue posible reenviar la invitación. Revisa la conexión.",
  );
}
