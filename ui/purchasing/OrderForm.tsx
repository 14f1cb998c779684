import { Plus, Trash2 } from "lucide-react";
import { useState } from "react";
import { DialogForm } from "../shared/blocks/DialogForm.tsx";
import { Field } from "../shared/blocks/Field.tsx";
import { localDate } from "../shared/dates.ts";
import { emptyLine, withProduct, type DraftLine } from "./rules.ts";

export interface OrderFormValues {
  branchId: string;
  supplierId: string;
  orderDate: string;
  expectedDate: string;
  additionalCosts: string;
  notes: string;
}

/**
 * The new order dialog. Its lines belong to the screen, so they are still there when the dialog
 * opens again after "Cancelar"; every other field starts from its preset each time.
 */
export function OrderForm(props: {
  branches: readonly { id: string; name: string }[];
  suppliers: readonly { id: string; legal_name: string }[];
  products: readonly { id: string; name: string; purchase_price: number }[];
  lines: DraftLine[];
  onLinesChange: (lines: DraftLine[]) => void;
  busy: boolean;
  onCancel: () => void;
  onSubmit: (values: OrderFormValues) => void;
}) {
  const [values, setValues] = useState<OrderFormValues>(() => ({
    branchId: props.branches[0]?.id ?? "",
    supplierId: "",
    orderDate: localDate(),
    expectedDate: "",
    additionalCosts: "0",
    notes: "",
  }));
  const set = (field: keyof OrderFormValues) => (value: string) =>
    setValues((current) => ({ ...current, [field]: value }));
  const { lines, onLinesChange } = props;
  const changeLine = (key: number, change: (line: DraftLine) => DraftLine) =>
    onLinesChange(lines.map((line) => (line.key === key ? change(line) : line)));

  return (
    <DialogForm
      label="NUEVA ORDEN"
      title="Orden de compra"
      submitLabel="Crear orden"
      busyLabel="Guardando…"
      busy={props.busy}
      onCancel={props.onCancel}
      onSubmit={() => props.onSubmit(values)}
    >
      <div className="form-grid">
        <Field label="Sucursal">
          <select
            name="branch"
            required
            value={values.branchId}
            onChange={(event) => set("branchId")(event.target.value)}
          >
            {props.branches.map((branch) => (
              <option key={branch.id} value={branch.id}>
                {branch.name}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Proveedor">
          <select
            name="supplier"
            required
            value={values.supplierId}
            onChange={(event) => set("supplierId")(event.target.value)}
          >
            <option value="">Selecciona</option>
            {props.suppliers.map((supplier) => (
              <option key={supplier.id} value={supplier.id}>
                {supplier.legal_name}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Fecha">
          <input
            type="date"
            name="order_date"
            required
            value={values.orderDate}
            onChange={(event) => set("orderDate")(event.target.value)}
          />
        </Field>
        <Field label="Fecha esperada">
          <input
            type="date"
            name="expected_date"
            value={values.expectedDate}
            onChange={(event) => set("expectedDate")(event.target.value)}
          />
        </Field>
      </div>
      <ul className="order-lines">
        {lines.map((line, index) => (
          <li key={line.key} className="order-line">
            <Field label="Producto">
              <select
                name={`product-${index}`}
                required
                value={line.productId}
                onChange={(event) =>
                  changeLine(line.key, (current) =>
                    withProduct(current, event.target.value, props.products),
                  )
                }
              >
                <option value="">Selecciona</option>
                {props.products.map((product) => (
                  <option key={product.id} value={product.id}>
                    {product.name}
                  </option>
                ))}
              </select>
            </Field>
            <Field label="Cantidad">
              <input
                type="number"
                name={`quantity-${index}`}
                required
                min={0.001}
                step={0.001}
                inputMode="decimal"
                value={line.quantity}
                onChange={(event) =>
                  changeLine(line.key, (current) => ({ ...current, quantity: event.target.value }))
                }
              />
            </Field>
            <Field label="Costo unitario">
              <input
                type="number"
                name={`unit-cost-${index}`}
                required
                min={0}
                step={1}
                inputMode="numeric"
                value={line.unitCost}
                onChange={(event) =>
                  changeLine(line.key, (current) => ({ ...current, unitCost: event.target.value }))
                }
              />
            </Field>
            {lines.length > 1 ? (
              <button
                type="button"
                className="icon-button order-line-remove"
                aria-label={`Quitar línea ${index + 1}`}
                onClick={() => onLinesChange(lines.filter((other) => other.key !== line.key))}
              >
                <Trash2 size={18} aria-hidden="true" />
              </button>
            ) : null}
          </li>
        ))}
      </ul>
      <button
        type="button"
        className="button-secondary order-line-add"
        onClick={() => onLinesChange([...lines, emptyLine()])}
      >
        <Plus size={18} aria-hidden="true" /> Agregar producto
      </button>
      <div className="form-grid">
        <Field label="Costos adicionales">
          <input
            type="number"
            name="additional_costs"
            min={0}
            step={1}
            inputMode="numeric"
            value={values.additionalCosts}
            onChange={(event) => set("additionalCosts")(event.target.value)}
          />
        </Field>
        <div className="form-grid-wide">
          <Field label="Notas">
            <textarea
              name="notes"
              rows={2}
              value={values.notes}
              onChange={(event) => set("notes")(event.target.value)}
            />
          </Field>
        </div>
      </div>
    </DialogForm>
  );
}
