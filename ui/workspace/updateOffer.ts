import { invokeHost, type HostEventListener } from "../shared/hostBridge.ts";

/** What the host's update service answers when a newer version exists. */
export interface UpdateOffer {
  version: string;
  currentVersion: string;
  body: string;
  rid: number | string;
  /** False when the system's package manager owns this installation (or it is a build folder). */
  installable: boolean;
}

export function readUpdateOffer(value: unknown): UpdateOffer | null {
  if (typeof value !== "object" || value === null) return null;
  const offer = value as Record<string, unknown>;
  const { version, currentVersion, body, rid, installable } = offer;
  if (typeof version !== "string" || version === "") return null;
  if (typeof rid !== "number" && typeof rid !== "string") return null;
  return {
    version,
    currentVersion: typeof currentVersion === "string" ? currentVersion : "",
    body: typeof body === "string" ? body : "",
    rid,
    installable: installable !== false,
  };
}

export async function checkForUpdate(): Promise<UpdateOffer | null> {
  return readUpdateOffer(await invokeHost("plugin:updater|check"));
}

export async function downloadAndInstall(offer: UpdateOffer, onEvent: HostEventListener) {
  await invokeHost("plugin:updater|download_and_install", { rid: offer.rid }, onEvent);
}

export async function restartProgram() {
  await invokeHost("plugin:process|restart");
}
