import type { UseQueryResult } from "@tanstack/react-query";
import { useId } from "react";
import { LoadMore } from "../shared/blocks/LoadMore.tsx";
import { ReadState } from "../shared/blocks/ReadState.tsx";
import type { PagedRead } from "../shared/pagedRead.ts";
import { formatDateTime } from "../shared/dates.ts";
import { formatQuantity } from "../shared/quantity.ts";
import { DialogFrame } from "../shared/blocks/DialogFrame.tsx";
import type { InventoryMovement } from "./inventoryApi.ts";
import { movementLabel, signedQuantityText } from "./inventoryRules.ts";
import type { ProductListRow } from "./productsApi.ts";

/** One product's movements in every branch, newest first as the backend answers them. */
export function ProductHistory(props: {
  product: ProductListRow;
  read: UseQueryResult<InventoryMovement[]>;
  /** The older movements, a page at a time. */
  more?: PagedRead<unknown>;
  onClose: () => void;
}) {
  const titleId = useId();
  const { product } = props;
  return (
    <DialogFrame titleId={titleId} className="dialog-wide" onClose={props.onClose}>
      <div className="dialog-form">
        <div className="dialog-body history-body">
          <p className="eyebrow">HISTORIAL DEL PRODUCTO</p>
          <h2 id={titleId} className="dialog-title">
            {product.name}
          </h2>
          <p className="dialog-line">
            {`Código ${product.internal_code} · Stock total ${formatQuantity(product.total_stock, product.unit_code)}`}
          </p>
          <ReadState
            read={props.read}
            empty="Este producto aún no tiene movimientos."
            isEmpty={(movements) => movements.length === 0}
          >
            {(movements) => (
              <ul className="history-list">
                {movements.map((movement) => (
                  <li key={movement.id} className="history-entry">
                    <div className="history-main">
                      <strong>{movementLabel(movement.movement_type)}</strong>
                      <span>{`${movement.branch_name} · ${formatDateTime(movement.occurred_at)}`}</span>
                      <span>{`${movement.reason} · ${movement.performed_by_name ?? "Usuario"}`}</span>
                    </div>
                    <div className="history-figures">
                      <strong
                        className={
                          movement.quantity_delta > 0 ? "figure-positive" : "figure-negative"
                        }
                      >
                        {signedQuantityText(movement.quantity_delta)}
                      </strong>
                      <span>{`Saldo ${formatQuantity(movement.balance_after, "")}`}</span>
                    </div>
                  </li>
                ))}
              </ul>
            )}
          </ReadState>
          {props.more ? <LoadMore paged={props.more} /> : null}
        </div>
      </div>
    </DialogFrame>
  );
}
