import { useState } from "react";
import { DialogForm } from "../shared/blocks/DialogForm.tsx";
import { Field } from "../shared/blocks/Field.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { newOperationId } from "../shared/operationId.ts";
import { formatQuantity } from "../shared/quantity.ts";
import type { InventoryRow } from "./inventoryApi.ts";

export interface TransferSubmission {
  toBranchId: string;
  quantity: number;
  notes: string;
  operationId: string;
}

/**
 * Stock of one product sent from the branch shown to another; keeps its values when refused. The
 * dialog is one transfer: every "Traspasar" until it is confirmed or the dialog closes carries the
 * same operation id, so pressing again after an answer that never came moves the stock once.
 */
export function TransferForm(props: {
  row: InventoryRow;
  origin: { id: string; name: string };
  destinations: readonly { id: string; name: string }[];
  busy: boolean;
  message: string | null;
  onCancel: () => void;
  onSubmit: (transfer: TransferSubmission) => void;
}) {
  const [toBranchId, setToBranchId] = useState(props.destinations[0]?.id ?? "");
  const [quantity, setQuantity] = useState("");
  const [notes, setNotes] = useState("");
  const [operationId] = useState(newOperationId);

  return (
    <DialogForm
      label="TRASPASO DE STOCK"
      title={props.row.product_name}
      submitLabel="Traspasar"
      busyLabel="Traspasando…"
      busy={props.busy}
      onCancel={props.onCancel}
      onSubmit={() =>
        props.onSubmit({ toBranchId, quantity: Number(quantity), notes, operationId })
      }
    >
      <p className="dialog-line">
        {`Disponible en ${props.origin.name}: ${formatQuantity(props.row.quantity, props.row.unit_code)}`}
      </p>
      <MessageArea text={props.message} />
      <Field label="Origen">
        <input name="origin" value={props.origin.name} disabled readOnly />
      </Field>
      <Field label="Destino">
        <select
          name="destination"
          required
          value={toBranchId}
          onChange={(event) => setToBranchId(event.target.value)}
        >
          {props.destinations.map((branch) => (
            <option key={branch.id} value={branch.id}>
              {branch.name}
            </option>
          ))}
        </select>
      </Field>
      <Field label="Cantidad">
        <input
          name="quantity"
          type="number"
          inputMode="decimal"
          required
          min={0.001}
          step={0.001}
          value={quantity}
          onChange={(event) => setQuantity(event.target.value)}
        />
      </Field>
      <Field label="Nota">
        <input
          name="notes"
          maxLength={500}
          autoComplete="off"
          placeholder="Opcional"
          value={notes}
          onChange={(event) => setNotes(event.target.value)}
        />
      </Field>
    </DialogForm>
  );
}
