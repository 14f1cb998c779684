import type { SupabaseClient } from "@supabase/supabase-js";
import { backend, notConfiguredText, type CallResult } from "../session/index.ts";

export const unexpectedAnswerText = "Respuesta inesperada.";

/** Runs one table or storage call on the one client; a thrown failure becomes an error like a refusal. */
export async function withBackend<T>(
  work: (client: SupabaseClient) => Promise<CallResult<T>>,
): Promise<CallResult<T>> {
  if (!backend) return { data: null, error: notConfiguredText };
  try {
    return await work(backend);
  } catch (error) {
    return { data: null, error: error instanceof Error ? error.message : String(error) };
  }
}

/** A decoded answer, or the error that says the answer had a shape we do not know. */
export function decoded<T>(value: T | null): CallResult<T> {
  return value === null
    ? { data: null, error: unexpectedAnswerText }
    : { data: value, error: null };
}
