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

interface ReadMeta extends Record<string, unknown> {
  businessId: string;
  reads: readonly Topic[];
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
   * data is first asked for, not on every render.
   */
  saved?: () => { data: T; savedAt: number } | null;
}

export function businessKey(businessId: string, ...rest: readonly unknown[]): readonly unknown[] {
  return ["business", businessId, ...rest];
}

export function serverRead<T>(definition: ReadDefinition<T>): ServerRead<T> {
  const meta: ReadMeta = { businessId: definition.businessId, reads: definition.reads };
  const { saved } = definition;
  let copy: { data: T; savedAt: number } | null | undefined;
  const savedCopy = () => {
    if (copy === undefined) copy = saved?.() ?? null;
    return copy;
  };
  return {
    queryKey: businessKey(definition.businessId, ...definition.key),
    queryFn: () => orThrow(definition.call()),
    meta,
    ...(saved
      ? {
          initialData: () => savedCopy()?.data,
          initialDataUpdatedAt: () => savedCopy()?.savedAt,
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
 * Reads wait while the machine has no network (they start when it returns); writes are sent anyway
 * and fail like any unreachable call, so a screen never waits on a button that cannot finish.
 */
export function newQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { retry: false, refetchOnWindowFocus: false, staleTime: 0 },
      mutations: { retry: false, networkMode: "always" },
    },
  });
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
