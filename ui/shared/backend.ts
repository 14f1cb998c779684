import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import * as v from "valibot";
import { buildSettings, isBackendConfigured } from "./settings.ts";

/**
 * The one backend client of the run. The session lives in the local store and survives restarts; the
 * access token is refreshed before it expires; a session carried back by an e-mailed link is taken
 * from the address at start. Implicit flow, because invitation links only return that way.
 */
export const backend: SupabaseClient | null = isBackendConfigured
  ? createClient(buildSettings.backendUrl, buildSettings.publishableKey, {
      auth: {
        persistSession: true,
        autoRefreshToken: true,
        detectSessionInUrl: true,
        flowType: "implicit",
      },
    })
  : null;

export const notConfiguredText = "Falta configurar la conexión segura con Supabase.";
export const unexpectedAnswerText = "Respuesta inesperada.";

export interface CallError {
  /** The backend's own message; refusals carry their upper-case code word in it. */
  message: string;
  /** The answer's HTTP status; 0 when the backend was never reached. */
  status: number;
}

/** Every call answers data or an error, never throws: refusals and network failures alike. */
export type CallResult<T> = { data: T; error: null } | { data: null; error: CallError };

/** What the client's table, procedure and storage calls resolve to. */
interface ClientAnswer {
  data: unknown;
  error: { message: string } | null;
  status?: number;
}

function failure(message: string, status: number): { data: null; error: CallError } {
  return { data: null, error: { message, status } };
}

/** An answer the caller did not expect is a failure like any other, never a silent default. */
export function checkAnswer<S extends v.GenericSchema>(
  schema: S,
  value: unknown,
  status = 200,
): CallResult<v.InferOutput<S>> {
  const parsed = v.safeParse(schema, value);
  return parsed.success
    ? { data: parsed.output, error: null }
    : failure(unexpectedAnswerText, status);
}

/** One call on the one client, its answer checked against `schema`. */
export async function callBackend<S extends v.GenericSchema>(
  schema: S,
  run: (client: SupabaseClient) => PromiseLike<ClientAnswer>,
): Promise<CallResult<v.InferOutput<S>>> {
  if (!backend) return failure(notConfiguredText, 0);
  try {
    const answer = await run(backend);
    const status = answer.status ?? (answer.error ? 400 : 200);
    if (answer.error) return failure(answer.error.message, status);
    return checkAnswer(schema, answer.data, status);
  } catch (error) {
    return failure(error instanceof Error ? error.message : String(error), 0);
  }
}

/** A remote procedure with named arguments. */
export function callProcedure<S extends v.GenericSchema>(
  name: string,
  args: Record<string, unknown>,
  schema: S,
): Promise<CallResult<v.InferOutput<S>>> {
  return callBackend(schema, (client) => client.rpc(name, args));
}

/** For writes whose answer nobody reads: only whether it failed matters. */
export const anyAnswer = v.unknown();

/** Whether the request reached the backend and was carried out, whatever the answer looked like. */
export function wasCarriedOut(result: CallResult<unknown>): boolean {
  return result.error === null || (result.error.status >= 200 && result.error.status < 300);
}
