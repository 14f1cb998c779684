import { CloudOff, LoaderCircle, TriangleAlert } from "lucide-react";
import type { ReactNode } from "react";
import type { UseQueryResult } from "@tanstack/react-query";
import { EmptyLine } from "./Card.tsx";

export const loadingText = "Cargando…";
export const waitingText = "Sin conexión: se cargará cuando vuelva la conexión.";
export const failedText = "No fue posible cargar esta lista.";

/**
 * The body of a list in its four looks: loading, waiting for the network, failed (with a way to try
 * again) and empty each look different from the list itself. Data already shown stays while a newer
 * load runs or fails.
 */
export function ReadState<T>(props: {
  read: UseQueryResult<T>;
  /** The grey line, or the panel, of a list with nothing in it. */
  empty: ReactNode;
  isEmpty: (data: T) => boolean;
  children: (data: T) => ReactNode;
  /** What failed, when it is not a list (the cash drawer, a sale). */
  failed?: string;
  /**
   * The read this one needs first (the branches, for a per-branch list): until it answers, this one
   * shows its states; once it has answered and this one still has nothing to read, `none` shows.
   */
  waitsFor?: { read: UseQueryResult<unknown>; none: string; failed: string };
}) {
  const { read } = props;
  const emptyView =
    typeof props.empty === "string" ? <EmptyLine text={props.empty} /> : props.empty;
  if (read.data !== undefined) {
    return props.isEmpty(read.data) ? emptyView : props.children(read.data);
  }
  if (read.isError) {
    return (
      <p className="read-state read-failed">
        <TriangleAlert size={16} aria-hidden="true" /> {props.failed ?? failedText}{" "}
        <button type="button" className="button-link" onClick={() => void read.refetch()}>
          Reintentar
        </button>
      </p>
    );
  }
  if (read.fetchStatus === "paused") {
    return (
      <p className="read-state" role="status">
        <CloudOff size={16} aria-hidden="true" /> {waitingText}
      </p>
    );
  }
  if (read.fetchStatus === "fetching") {
    return (
      <p className="read-state" role="status">
        <LoaderCircle className="spin" size={16} aria-hidden="true" /> {loadingText}
      </p>
    );
  }
  const { waitsFor } = props;
  if (waitsFor !== undefined) {
    // Nothing to read yet: say why, never "empty" (a closed cash drawer, no sales) before it is known.
    return (
      <ReadState
        read={waitsFor.read}
        empty={waitsFor.none}
        isEmpty={() => true}
        failed={waitsFor.failed}
      >
        {() => null}
      </ReadState>
    );
  }
  return emptyView;
}
