// The interface's persistent key-value store. Values are JSON text; a value that cannot be read back
// (hand-edited, truncated, written by an older version) counts as absent rather than breaking a screen.

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function readStored(key: string): unknown {
  const text = storage()?.getItem(key) ?? null;
  if (text === null) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

/** Answers false when the store refused the value (full or unavailable). */
export function writeStored(key: string, value: unknown): boolean {
  const store = storage();
  if (!store) return false;
  try {
    store.setItem(key, JSON.stringify(value));
    return true;
  } catch {
    return false;
  }
}

export function removeStored(key: string): void {
  storage()?.removeItem(key);
}
