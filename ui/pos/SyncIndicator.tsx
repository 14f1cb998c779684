import { CloudOff, RefreshCw, TriangleAlert } from "lucide-react";
import { useEffect, useState } from "react";
import { isOnline } from "./connectivity.ts";
import {
  pendingCountLine,
  queueChangeEvent,
  readQueue,
  readReview,
  reviewCountLine,
} from "./offlineQueue.ts";

function readState() {
  return { online: isOnline(), queued: readQueue().length, review: readReview().length };
}

/**
 * The top bar's word on the connection, on sales still waiting to reach the server, and on sales
 * the server refused that wait on the point of sale for someone to review them.
 */
export function SyncIndicator() {
  const [state, setState] = useState(readState);

  useEffect(() => {
    const update = () => setState(readState());
    const events = ["online", "offline", queueChangeEvent];
    for (const name of events) window.addEventListener(name, update);
    return () => {
      for (const name of events) window.removeEventListener(name, update);
    };
  }, []);

  return (
    <>
      <SyncBadge online={state.online} queued={state.queued} />
      {state.review > 0 ? (
        <div className="sync-badge sync-review" role="status">
          <TriangleAlert size={18} aria-hidden="true" />
          <span>
            <strong>Ventas por revisar</strong>
            <span className="sync-line">{reviewCountLine(state.review)}</span>
          </span>
        </div>
      ) : null}
    </>
  );
}

function SyncBadge({ online, queued }: { online: boolean; queued: number }) {
  if (online && queued === 0) return null;
  if (online) {
    return (
      <div className="sync-badge sync-pending" role="status">
        <RefreshCw size={18} aria-hidden="true" />
        <span>
          <strong>Sincronización pendiente</strong>
          <span className="sync-line">{pendingCountLine(queued)}</span>
        </span>
      </div>
    );
  }
  return (
    <div className="sync-badge sync-offline" role="status">
      <CloudOff size={18} aria-hidden="true" />
      <span>
        <strong>Sin conexión</strong>
        <span className="sync-line">
          {queued === 0 ? "Trabajando con datos guardados" : pendingCountLine(queued)}
        </span>
      </span>
    </div>
  );
}
