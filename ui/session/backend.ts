import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import { buildSettings, isBackendConfigured } from "../shared/settings.ts";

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

export interface CallResult<T> {
  data: T | null;
  /** The backend's own message; screens look for code words in it. */
  error: string | null;
}

export const notConfiguredText = "Falta configurar la conexión segura con Supabase.";

/** A remote procedure; never throws, a network failure becomes an error like any refusal. */
export async function callProcedure(
  name: string,
  args: Record<string, unknown> = {},
): Promise<CallResult<unknown>> {
  if (!backend) return { data: null, error: notConfiguredText };
  try {
    const { data, error } = await backend.rpc(name, args);
    return error ? { data: null, error: error.message } : { data: data as unknown, error: null };
  } catch (error) {
    return { data: null, error: error instanceof Error ? error.message : String(error) };
  }
}
