import type { PagedRead } from "../pagedRead.ts";

export const loadMoreText = "Cargar más";
export const loadMoreFailedText = "No fue posible cargar más registros.";

/** Under a list read a page at a time: asks for the older rows while the last page was full. */
export function LoadMore(props: { paged: PagedRead<unknown> }) {
  const { paged } = props;
  if (!paged.hasMore && !paged.moreFailed) return null;
  return (
    <div className="load-more">
      {paged.moreFailed ? <p className="load-more-failed">{loadMoreFailedText}</p> : null}
      <button
        type="button"
        className="button-secondary"
        disabled={paged.loadingMore}
        onClick={paged.loadMore}
      >
        {paged.loadingMore ? "Cargando…" : loadMoreText}
      </button>
    </div>
  );
}
