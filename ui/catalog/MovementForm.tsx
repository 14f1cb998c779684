import { ArrowDown, ArrowUp } from "lucide-react";
import { useState } from "react";
import { DialogForm } from "../shared/blocks/DialogForm.tsx";
import { Field } from "../shared/blocks/Field.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { formatQuantity } from "../shared/quantity.ts";
import type { InventoryRow } from "./inventoryApi.ts";
import { isMovementKind, movementKinds, type MovementKind } from "./inventoryRules.ts";

export interface MovementSubmission {
  kind: MovementKind;
  quantity: number;
  reason: string;
}

/** One manual movement of one product in the chosen branch; keeps its values when refused. */
export function MovementForm(props: {
  row: InventoryRow;
  busy: boolean;
  message: string | null;
  onCancel: () => void;
  onSubmit: (movement: MovementSubmission) => void;
}) {
  const [kind, setKind] = useState<MovementKind>("manual_in");
  const [quantity, setQuantity] = useState("");
  const [reason, setReason] = useState("");

  return (
    <DialogForm
      label="MOVIMIENTO DE STOCK"
      title={props.row.product_name}
      submitLabel="Registrar movimiento"
      busyLabel="Registrando…"
      busy={props.busy}
      onCancel={props.onCancel}
      onSubmit={() => props.onSubmit({ kind, quantity: Number(quantity), reason })}
    >
      <p className="dialog-line">
        {`Disponible: ${formatQuantity(props.row.quantity, props.row.unit_code)}`}
      </p>
      <MessageArea text={props.message} />
      <Field label="Tipo de movimiento">
        <select
          name="movement_type"
          value={kind}
          onChange={(event) => {
            if (isMovementKind(event.target.value)) setKind(event.target.value);
          }}
        >
          {movementKinds.map((option) => (
            <option key={option.code} value={option.code}>
              {option.label}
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
      <Field label="Motivo">
        <input
          name="reason"
          required
          minLength={2}
          autoComplete="off"
          placeholder="Describe la razón del movimiento"
          value={reason}
          onChange={(event) => setReason(event.target.value)}
        />
      </Field>
      <p className="movement-hint">
        <ArrowDown size={16} aria-hidden="true" /> Las entradas suman stock{" "}
        <ArrowUp size={16} aria-hidden="true" /> Las salidas lo descuentan
      </p>
    </DialogForm>
  );
}
