// Lists that grow with the years (sales, movements, orders, expenses) come a page at a time, newest
// first: the first page when the screen opens, the next one when the user asks for more. Each page
// continues after the last row already shown (its sort key), so nothing repeats or goes missing when
// rows are added meanwhile. A write of one of the list's topics loads again the pages shown.
import {
  skipToken,
  useInfiniteQuery,
  type InfiniteData,
  type UseQueryResult,
} from "@tanstack/react-query";
import type { CallResult } from "./backend.ts";
import { businessKey, orThrow, type Topic } from "./query.ts";

/** Rows per page, as the server's lists count them by default. */
export const pageSize = 50;

export interface PagedDefinition<Row, Cursor> {
  businessId: string;
  reads: readonly Topic[];
  key: readonly unknown[];
  /** One page: the newest rows, or those after `after`. */
  call: (after: Cursor | null, size: number) => Promise<CallResult<Row[]>>;
  /** Where the page after this row starts. */
  cursorOf: (row: Row) => Cursor;
  size?: number;
}

export interface PagedRead<Row> {
  /** The rows of every page loaded so far, as one list (loading, failed, etc. as any read). */
  read: UseQueryResult<Row[]>;
  /** Whether the last page was full, so an older one may exist. */
  hasMore: boolean;
  loadingMore: boolean;
  /** Whether asking for the next page failed (the rows shown stay). */
  moreFailed: boolean;
  loadMore: () => void;
}

/** What every page of a list is kept under (to load it again from the first page). */
export function pagedKey(definition: {
  businessId: string;
  key: readonly unknown[];
}): readonly unknown[] {
  return businessKey(definition.businessId, ...definition.key, "pages");
}

/** Null while there is nothing to read yet (no business, no branch chosen). */
export function usePagedRead<Row, Cursor>(
  definition: PagedDefinition<Row, Cursor> | null,
): PagedRead<Row> {
  const size = definition?.size ?? pageSize;
  const query = useInfiniteQuery<Row[], Error, Row[], readonly unknown[], Cursor | null>({
    queryKey: definition ? [...pagedKey(definition), size] : ["idle"],
    queryFn: definition
      ? ({ pageParam }) => orThrow(definition.call(pageParam as Cursor | null, size))
      : skipToken,
    initialPageParam: null,
    getNextPageParam: (last: Row[]) => {
      const row = last[last.length - 1];
      return definition && last.length >= size && row !== undefined
        ? definition.cursorOf(row)
        : undefined;
    },
    select: (data: InfiniteData<Row[], Cursor | null>) => data.pages.flat(),
    ...(definition ? { meta: { businessId: definition.businessId, reads: definition.reads } } : {}),
  });
  return {
    // The list's own states (loading, offline, failed, empty) are those of any read.
    read: query as unknown as UseQueryResult<Row[]>,
    hasMore: query.hasNextPage,
    loadingMore: query.isFetchingNextPage,
    moreFailed: query.isFetchNextPageError,
    loadMore: () => {
      if (!query.isFetching) void query.fetchNextPage();
    },
  };
}
