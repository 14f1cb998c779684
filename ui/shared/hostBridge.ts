// The desktop host puts its command bridge on the page before any script runs. Its presence is how
// the interface knows it runs inside the desktop program; in an ordinary browser it is absent and
// every command rejects, so each caller decides its own fallback.

export type HostEventListener = (event: unknown) => void;

export interface HostBridge {
  invoke(
    command: string,
    args: Record<string, unknown>,
    onEvent?: HostEventListener,
  ): Promise<unknown>;
}

declare global {
  interface Window {
    __TENDALIA_HOST__?: unknown;
  }
}

function isHostBridge(value: unknown): value is HostBridge {
  return (
    typeof value === "object" &&
    value !== null &&
    typeof (value as { invoke?: unknown }).invoke === "function"
  );
}

export function findHostBridge(): HostBridge | null {
  if (typeof window === "undefined") return null;
  const candidate = window.__TENDALIA_HOST__;
  return isHostBridge(candidate) ? candidate : null;
}

export function isInsideHost(): boolean {
  return findHostBridge() !== null;
}

/** Rejects with an Error carrying the host's text, or a fixed one when there is no host. */
export async function invokeHost(
  command: string,
  args: Record<string, unknown> = {},
  onEvent?: HostEventListener,
): Promise<unknown> {
  const bridge = findHostBridge();
  if (!bridge) throw new Error("El programa de escritorio no está disponible.");
  try {
    return await bridge.invoke(command, args, onEvent);
  } catch (error) {
    throw error instanceof Error ? error : new Error(String(error));
  }
}
