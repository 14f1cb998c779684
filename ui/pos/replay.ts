// Sends the offline queue, one replay at a time: a trigger that comes while one runs waits for it and
// then starts over the queue as stored, so no sale is ever sent twice at once.
import type { QueryClient } from "@tanstack/react-query";
import { refreshAfter } from "../shared/query.ts";
import { isOnline } from "./connectivity.ts";
import {
  isLastingRefusal,
  replayQueue,
  type PendingSale,
  type ReplayOutcome,
  type SendOutcome,
} from "./offlineQueue.ts";
import { recordQueuedSale } from "./posApi.ts";

async function sendQueued(sale: PendingSale): Promise<SendOutcome> {
  const { error } = await recordQueuedSale(sale);
  if (error === null) return { sent: true };
  return { sent: false, lastingReason: isLastingRefusal(error) ? error.message : null };
}

let running: Promise<unknown> = Promise.resolve();

export function replayPending(client: QueryClient): Promise<ReplayOutcome> {
  const replay = running.then(async () => {
    if (!isOnline()) return { sent: 0, setAside: 0 };
    const outcome = await replayQueue(sendQueued);
    // The sales may be of any business on this machine; whatever shows them loads again.
    if (outcome.sent > 0) {
      void refreshAfter(client, { businessId: null, topics: ["sales", "stock", "cash"] });
    }
    return outcome;
  });
  running = replay.catch(() => undefined);
  return replay;
}
