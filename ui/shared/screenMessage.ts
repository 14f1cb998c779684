import { useCallback, useState } from "react";

export interface SaidMessage {
  text: string | null;
  /** When it was said, in milliseconds since the epoch; 0 for nothing yet. */
  at: number;
}

/** A read whose failure has its own sentence in the message area. */
export interface LoadFailure {
  read: { isError: boolean; errorUpdatedAt: number };
  text: string;
}

/**
 * The message area shows the newest of what the screen said and what its reads failed with: a
 * confirmation stays after the reload that follows it unless that reload fails, and a failure goes
 * away once the read that failed answers.
 */
export function newestMessage(said: SaidMessage, failures: readonly LoadFailure[]): string | null {
  let text = said.text;
  let at = said.at;
  for (const failure of failures) {
    if (failure.read.errorUpdatedAt > at) {
      at = failure.read.errorUpdatedAt;
      text = failure.read.isError ? failure.text : null;
    }
  }
  return text;
}

export function useScreenMessage(failures: readonly LoadFailure[] = []) {
  const [said, setSaid] = useState<SaidMessage>({ text: null, at: 0 });
  const say = useCallback((text: string | null) => setSaid({ text, at: Date.now() }), []);
  return { text: newestMessage(said, failures), say };
}
