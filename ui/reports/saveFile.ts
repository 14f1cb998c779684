// Saving an export: through the desktop's save dialog when the program runs in its host, else (or
// when the host's command fails) as a browser download. Nothing is said to the user either way; a
// cancelled dialog is simply nothing.
import { invokeHost } from "../shared/hostBridge.ts";

export function downloadBytes(name: string, bytes: Uint8Array, mediaType: string): void {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: mediaType }));
  try {
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    link.style.display = "none";
    document.body.append(link);
    link.click();
    link.remove();
  } finally {
    URL.revokeObjectURL(url);
  }
}

export async function saveReportFile(
  name: string,
  bytes: Uint8Array,
  mediaType: string,
): Promise<void> {
  try {
    await invokeHost("save_report_file", { suggestedName: name, bytes: Array.from(bytes) });
  } catch {
    downloadBytes(name, bytes, mediaType);
  }
}
