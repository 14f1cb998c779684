// The one query layer. A screen declares what it reads (a key under the current business, the topics
// the data is about, the call that answers it) and gets loading, data, failure and refresh; the layer
// drops answers for keys no longer shown, so no screen keeps "latest answer" counters. A write names
// the topics it changes, and every read of those topics is loaded again.
import {
  QueryClient,
  onlineManager,
  skipToken,
  useMutation,
  useQuery,
  useQueryClient,
  type Query,
  type UseQueryOptions,
  type UseQueryResult,
} from "@tanstack/react-query";
import { wasCarriedOut, type CallError, type CallResult } from "./backend.ts";

/** What data is about; a write names the topics it changes. */
export type Topic =
  | "branches"
  | "products"
  | "categories"
  | "stock"
  | "sales"
  | "cash"
  | "customers"
  | "suppliers"
  | "expenses"
  | "purchases"
  | "settings"
  | "users"
  | "payments"
  | "payroll"
  | "online-orders";

/** A call's error carried through the query layer, which needs a thrown value. */
export class CallFailed extends Error {
  readonly failure: CallError;
  constructor(failure: CallError) {
    super(failure.message);
    this.failure = failure;
  }
}

export async function orThrow<T>(pending: Promise<CallResult<T>>): Promise<T> {
  const result = await pending;
  if (result.error !== null) throw new CallFailed(result.error);
  return result.data;
}

/** A copy kept on this machine, and when it was saved. */
export interface SavedCopy<T> {
  data: T;
  savedAt: number;
}

interface ReadMeta extends Record<string, unknown> {
  businessId: string;
  reads: readonly Topic[];
  /** A saved copy that comes from an asynchronous store, put in place when the query is added. */
  savedLater?: () => Promise<SavedCopy<unknown> | null> | null;
}

export type ServerRead<T> = UseQueryOptions<T, Error, T, readonly unknown[]> & {
  queryKey: readonly unknown[];
};

export interface ReadDefinition<T> {
  businessId: string;
  /** The topics this data is about: a write of any of them loads it again. */
  reads: readonly Topic[];
  /** What else, besides the business, tells this data apart (the branch, the sale). */
  key: readonly unknown[];
  call: () => Promise<CallResult<T>>;
  /**
   * A saved copy shown until the first answer, and kept when that answer fails. Read only when the
   * data is first asked for, not on every render. A copy from an asynchronous store (a promise) is
   * shown when it arrives, unless an answer came first.
   */
  saved?: () => SavedCopy<T> | null | Promise<SavedCopy<T> | null>;
}

export function businessKey(businessId: string, ...rest: readonly unknown[]): readonly unknown[] {
  return ["business", businessId, ...rest];
}

export function serverRead<T>(definition: ReadDefinition<T>): ServerRead<T> {
  const { saved } = definition;
  let copy: SavedCopy<T> | null | Promise<SavedCopy<T> | null> | undefined;
  const savedCopy = () => {
    if (copy === undefined) copy = saved?.() ?? null;
    return copy;
  };
  const readyCopy = () => {
    const kept = savedCopy();
    return kept instanceof Promise ? null : kept;
  };
  const meta: ReadMeta = {
    businessId: definition.businessId,
    reads: definition.reads,
    ...(saved
      ? {
          savedLater: () => {
            const kept = savedCopy();
            return kept instanceof Promise ? kept : null;
          },
        }
      : {}),
  };
  return {
    queryKey: businessKey(definition.businessId, ...definition.key),
    queryFn: () => orThrow(definition.call()),
    meta,
    ...(saved
      ? {
          initialData: () => readyCopy()?.data,
          initialDataUpdatedAt: () => readyCopy()?.savedAt,
        }
      : {}),
  };
}

/** What a write changed: the business (null for any) and the topics. */
export interface Change {
  businessId: string | null;
  topics: readonly Topic[];
}

/** A read is loaded again when it belongs to the changed business and is about a changed topic. */
export function isAffected(meta: unknown, change: Change): boolean {
  if (typeof meta !== "object" || meta === null) return false;
  const { businessId, reads } = meta as Partial<ReadMeta>;
  if (!Array.isArray(reads)) return false;
  if (change.businessId !== null && businessId !== change.businessId) return false;
  return reads.some((topic: Topic) => change.topics.includes(topic));
}

export function refreshAfter(client: QueryClient, change: Change): Promise<void> {
  return client.invalidateQueries({
    predicate: (query: Query) => isAffected(query.meta, change),
  });
}

const idle: ServerRead<never> = { queryKey: ["idle"], queryFn: skipToken };

/** Null while there is nothing to read yet (no business, no branch chosen). */
export function useServerRead<T>(read: ServerRead<T> | null): UseQueryResult<T> {
  return useQuery<T, Error, T, readonly unknown[]>(read ?? (idle as ServerRead<T>));
}

/**
 * A write through the layer: `busy` while it runs, and once the backend carried it out, every read of
 * the changed topics loads again. The result comes back as a value for the screen to word.
 */
export function useServerWrite<A, T>(
  change: Change | ((args: A, result: CallResult<T>) => Change),
  call: (args: A) => Promise<CallResult<T>>,
): { run: (args: A) => Promise<CallResult<T>>; busy: boolean } {
  const client = useQueryClient();
  const mutation = useMutation({ mutationFn: call });
  const run = async (args: A) => {
    const result = await mutation.mutateAsync(args);
    if (wasCarriedOut(result)) {
      void refreshAfter(client, typeof change === "function" ? change(args, result) : change);
    }
    return result;
  };
  return { run, busy: mutation.isPending };
}

/**
 * A saved copy from an asynchronous store, shown when it arrives; an answer that came first is newer
 * than any copy. Put into the query itself: a screen may still be watching it after the cache let go
 * of it (a new session clears the business's reads), as it would be with a copy found in place.
 */
function showSavedLater(query: Query): void {
  const later = (query.meta as Partial<ReadMeta> | undefined)?.savedLater;
  if (later === undefined || query.state.data !== undefined) return;
  void later()?.then((copy) => {
    if (copy === null || query.state.data !== undefined) return;
    if (query.state.status === "error") {
      // Like a copy the failed answer found in place: shown, and still marked as failed.
      query.setState({ data: copy.data, dataUpdatedAt: copy.savedAt });
    } else {
      query.setData(copy.data, { updatedAt: copy.savedAt, manual: true });
    }
  });
}

/**
 * Reads wait while the machine has no network (they start when it returns); writes are sent anyway
 * and fail like any unreachable call, so a screen never waits on a button that cannot finish.
 */
export function newQueryClient(): QueryClient {
  const client = new QueryClient({
    defaultOptions: {
      queries: { retry: false, refetchOnWindowFocus: false, staleTime: 0 },
      mutations: { retry: false, networkMode: "always" },
    },
  });
  client.getQueryCache().subscribe((event) => {
    if (event.type === "added") showSavedLater(event.query);
  });
  return client;
}

// The layer starts from the engine's own flag, so a page opened offline does not try its reads.
onlineManager.setEventListener((setOnline) => {
  if (typeof window === "undefined") return undefined;
  setOnline(navigator.onLine);
  const online = () => setOnline(true);
  const offline = () => setOnline(false);
  window.addEventListener("online", online);
  window.addEventListener("offline", offline);
  return () => {
    window.removeEventListener("online", online);
    window.removeEventListener("offline", offline);
  };
});
