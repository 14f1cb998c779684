import { CloudOff, RefreshCw } from "lucide-react";
import { useEffect, useState } from "react";
import { pendingCountLine, queueChangeEvent, readQueue } from "./offlineQueue.ts";
import { isOnline } from "./connectivity.ts";

/** The top bar's word on the connection and on sales still waiting to reach the server. */
export function SyncIndicator() {
  const [state, setState] = useState(() => ({ online: isOnline(), queued: readQueue().length }));

  useEffect(() => {
    const update = () => setState({ online: isOnline(), queued: readQueue().length });
    const events = ["online", "offline", queueChangeEvent];
    for (const name of events) window.addEventListener(name, update);
    return () => {
      for (const name of events) window.removeEventListener(name, update);
    };
  }, []);

  if (state.online && state.queued === 0) return null;
  if (state.online) {
    return (
      <div className="sync-badge sync-pending" role="status">
        <RefreshCw size={18} aria-hidden="true" />
        <span>
          <strong>Sincronización pendiente</strong>
          <span className="sync-line">{pendingCountLine(state.queued)}</span>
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
          {state.queued === 0 ? "Trabajando con datos guardados" : pendingCountLine(state.queued)}
        </span>
      </span>
    </div>
  );
}
