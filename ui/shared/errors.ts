import type { CallError } from "./backend.ts";

type Refusal = CallError | string | null | undefined;

function messageOf(refusal: Refusal): string {
  if (typeof refusal === "string") return refusal;
  return refusal?.message ?? "";
}

/** Refusals carry an upper-case code word inside the message ("INVALID_RUT: …"). */
export function messageHasCode(refusal: Refusal, code: string): boolean {
  return messageOf(refusal).includes(code);
}

/** The text of the first row whose code word the message carries, else the screen's general text. */
export function refusalText(
  refusal: Refusal,
  table: ReadonlyArray<readonly [code: string, text: string]>,
  fallback: string,
): string {
  for (const [code, text] of table) {
    if (messageHasCode(refusal, code)) return text;
  }
  return fallback;
}
