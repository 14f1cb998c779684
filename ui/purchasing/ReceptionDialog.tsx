import { DialogForm } from "../shared/blocks/DialogForm.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { formatQuantity } from "../shared/quantity.ts";

export interface ReceptionRow {
  itemId: string;
  productName: string;
  ordered: number;
  received: number;
  remaining: number;
  /** As typed; preset to what remains. */
  quantity: string;
}

/** The goods that arrived now, one row per order line; the web engine keeps each within 0 and what remains. */
export function ReceptionDialog(props: {
  orderNumber: number;
  rows: ReceptionRow[];
  message: string | null;
  onRowsChange: (rows: ReceptionRow[]) => void;
  busy: boolean;
  onCancel: () => void;
  onSubmit: () => void;
}) {
  const { rows, onRowsChange } = props;
  return (
    <DialogForm
      label="RECEPCIÓN"
      title={`Orden N° ${props.orderNumber}`}
      submitLabel="Confirmar recepción"
      busyLabel="Recibiendo…"
      busy={props.busy}
      onCancel={props.onCancel}
      onSubmit={props.onSubmit}
    >
      <MessageArea text={props.message} />
      <ul className="reception-rows">
        {rows.map((row) => (
          <li key={row.itemId} className="reception-row">
            <div className="reception-product">
              <strong>{row.productName}</strong>
              <small>
                {` Pedido ${formatQuantity(row.ordered, "")} · recibido ${formatQuantity(row.received, "")}`}
              </small>
            </div>
            <input
              type="number"
              aria-label={`Cantidad a recibir de ${row.productName}`}
              min={0}
              max={row.remaining}
              step={0.001}
              inputMode="decimal"
              required
              value={row.quantity}
              onChange={(event) =>
                onRowsChange(
                  rows.map((other) =>
                    other.itemId === row.itemId
                      ? { ...other, quantity: event.target.value }
                      : other,
                  ),
                )
              }
            />
          </li>
        ))}
      </ul>
    </DialogForm>
  );
}
