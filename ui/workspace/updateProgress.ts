// Progress of "download and install" as the host reports it: "Started" with the package size when
// known, any number of "Progress" pieces, then "Finished".

export interface DownloadProgress {
  received: number;
  total: number;
  percent: number;
}

export const progressAtStart: DownloadProgress = { received: 0, total: 0, percent: 0 };

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export function readDownloadEvent(value: unknown): DownloadEvent | null {
  if (typeof value !== "object" || value === null) return null;
  const { event, data } = value as { event?: unknown; data?: unknown };
  const fields = typeof data === "object" && data !== null ? (data as Record<string, unknown>) : {};
  if (event === "Started") {
    const length = fields["contentLength"];
    return { event, data: { contentLength: typeof length === "number" ? length : null } };
  }
  if (event === "Progress") {
    const length = fields["chunkLength"];
    return typeof length === "number" ? { event, data: { chunkLength: length } } : null;
  }
  if (event === "Finished") return { event };
  return null;
}

/** With an unknown size the percentage stays where it was until the download finishes. */
export function advanceProgress(
  progress: DownloadProgress,
  event: DownloadEvent,
): DownloadProgress {
  switch (event.event) {
    case "Started":
      return { ...progress, total: event.data.contentLength ?? 0 };
    case "Progress": {
      const received = progress.received + event.data.chunkLength;
      if (progress.total === 0) return { ...progress, received };
      // Math.round rounds halves upwards, as the percentage shown should.
      const percent = Math.min(100, Math.round((received / progress.total) * 100));
      return { ...progress, received, percent };
    }
    case "Finished":
      return { ...progress, percent: 100 };
  }
}
