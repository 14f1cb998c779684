/** Refusals carry an upper-case code word inside the message ("INVALID_RUT: …"). */
export function messageHasCode(message: string | null | undefined, code: string): boolean {
  return typeof message === "string" && message.includes(code);
}

/** The text of the first row whose code word the message carries, else the screen's general text. */
export function refusalText(
  message: string | null | undefined,
  table: ReadonlyArray<readonly [code: string, text: string]>,
  fallback: string,
): string {
  for (const [code, text] of table) {
    if (messageHasCode(message, code)) return text;
  }
  return fallback;
}
