import { Pencil, Plus, Power, Truck } from "lucide-react";
import { useState } from "react";
import { useBusiness } from "../session/index.ts";
import { Badge } from "../shared/blocks/Badge.tsx";
import { DialogForm } from "../shared/blocks/DialogForm.tsx";
import { Field } from "../shared/blocks/Field.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { ReadState } from "../shared/blocks/ReadState.tsx";
import { ScreenHeading } from "../shared/blocks/ScreenHeading.tsx";
import { useServerRead, useServerWrite } from "../shared/query.ts";
import { useScreenMessage } from "../shared/screenMessage.ts";
import { shown, supplierFormOf, type SupplierForm } from "./rules.ts";
import {
  createSupplier,
  setSupplierActive,
  suppliersOf,
  updateSupplier,
  type SupplierRow,
} from "./suppliersApi.ts";

interface Editing {
  /** Null for a new supplier. */
  id: string | null;
  form: SupplierForm;
}

export function SuppliersScreen() {
  const { current, hasPermission } = useBusiness();
  const businessId = current?.business_id ?? null;
  const canManage = hasPermission("products.manage");
  const suppliers = useServerRead(businessId === null ? null : suppliersOf(businessId));
  const message = useScreenMessage([
    { read: suppliers, text: "No fue posible cargar los proveedores." },
  ]);
  const save = useServerWrite({ businessId, topics: ["suppliers"] }, (editing: Editing) =>
    editing.id === null
      ? createSupplier(businessId ?? "", editing.form)
      : updateSupplier(editing.id, editing.form),
  );
  const toggle = useServerWrite({ businessId, topics: ["suppliers"] }, (row: SupplierRow) =>
    setSupplierActive(row.id, !row.is_active),
  );
  const [editing, setEditing] = useState<Editing | null>(null);
  const [formMessage, setFormMessage] = useState<string | null>(null);

  const open = (row: SupplierRow | null) => {
    setFormMessage(null);
    setEditing({ id: row?.id ?? null, form: supplierFormOf(row) });
  };

  const submit = async () => {
    if (businessId === null || editing === null || save.busy) return;
    const { error } = await save.run(editing);
    if (error !== null) {
      setFormMessage(
        editing.id === null
          ? "No fue posible crear el proveedor."
          : "No fue posible guardar el proveedor.",
      );
      return;
    }
    setEditing(null);
    if (editing.id !== null) message.say("Proveedor actualizado.");
  };

  const switchState = async (row: SupplierRow) => {
    const { error } = await toggle.run(row);
    if (error !== null) {
      message.say("No fue posible cambiar el estado del proveedor.");
      return;
    }
    message.say(row.is_active ? "Proveedor desactivado." : "Proveedor reactivado.");
  };

  return (
    <>
      <ScreenHeading
        label="ABASTECIMIENTO"
        title="Proveedores"
        description="Contactos y empresas que suministran tus productos."
        actions={
          canManage ? (
            <button type="button" className="button-compact" onClick={() => open(null)}>
              <Plus size={18} aria-hidden="true" /> Nuevo proveedor
            </button>
          ) : null
        }
      />
      <MessageArea text={message.text} />
      <section className="card">
        <div className="card-body">
          <ReadState
            read={suppliers}
            empty={
              <div className="empty-panel">
                <Truck size={36} aria-hidden="true" />
                <h2>No hay proveedores</h2>
              </div>
            }
            isEmpty={(rows) => rows.length === 0}
          >
            {(rows) => (
              <table className="data-table data-table-dense data-table-stack">
                <thead>
                  <tr>
                    <th scope="col">Proveedor</th>
                    <th scope="col">RUT</th>
                    <th scope="col">Contacto</th>
                    <th scope="col">Teléfono</th>
                    <th scope="col">Correo</th>
                    <th scope="col">Estado</th>
                    {canManage ? <th scope="col">Acciones</th> : null}
                  </tr>
                </thead>
                <tbody>
                  {rows.map((row) => (
                    <tr key={row.id}>
                      <td className="stack-title">
                        <strong>{row.legal_name}</strong>
                      </td>
                      <td data-label="RUT">{shown(row.rut)}</td>
                      <td data-label="Contacto">{shown(row.contact_name)}</td>
                      <td data-label="Teléfono">{shown(row.phone)}</td>
                      <td data-label="Correo">{shown(row.email)}</td>
                      <td data-label="Estado">
                        {row.is_active ? (
                          <Badge tone="active">Activo</Badge>
                        ) : (
                          <Badge tone="inactive">Inactivo</Badge>
                        )}
                      </td>
                      {canManage ? (
                        <td className="stack-actions">
                          <div className="row-actions">
                            <button
                              type="button"
                              className="icon-button"
                              title="Editar"
                              aria-label={`Editar ${row.legal_name}`}
                              onClick={() => open(row)}
                            >
                              <Pencil size={17} aria-hidden="true" />
                            </button>
                            <button
                              type="button"
                              className="icon-button"
                              title={row.is_active ? "Desactivar" : "Reactivar"}
                              aria-label={`${row.is_active ? "Desactivar" : "Reactivar"} ${row.legal_name}`}
                              disabled={toggle.busy}
                              onClick={() => void switchState(row)}
                            >
                              <Power size={17} aria-hidden="true" />
                            </button>
                          </div>
                        </td>
                      ) : null}
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
          </ReadState>
        </div>
      </section>
      {editing ? (
        <SupplierFormDialog
          editing={editing}
          busy={save.busy}
          message={formMessage}
          onChange={(form) => setEditing({ ...editing, form })}
          onCancel={() => setEditing(null)}
          onSubmit={() => void submit()}
        />
      ) : null}
    </>
  );
}

function SupplierFormDialog(props: {
  editing: Editing;
  busy: boolean;
  message: string | null;
  onChange: (form: SupplierForm) => void;
  onCancel: () => void;
  onSubmit: () => void;
}) {
  const { form } = props.editing;
  const isNew = props.editing.id === null;
  const set = (change: Partial<SupplierForm>) => props.onChange({ ...form, ...change });
  const text = (name: keyof SupplierForm, label: string, extra: { type?: string } = {}) => (
    <Field label={label}>
      <input
        name={name}
        type={extra.type ?? "text"}
        autoComplete="off"
        value={form[name]}
        onChange={(event) => set({ [name]: event.target.value })}
      />
    </Field>
  );
  return (
    <DialogForm
      label={isNew ? "NUEVO PROVEEDOR" : "EDITAR PROVEEDOR"}
      title="Datos del proveedor"
      submitLabel={isNew ? "Crear proveedor" : "Guardar cambios"}
      busyLabel="Guardando…"
      busy={props.busy}
      onCancel={props.onCancel}
      onSubmit={props.onSubmit}
    >
      <MessageArea text={props.message} />
      <div className="form-grid">
        <Field label="Nombre o razón social">
          <input
            name="legal_name"
            required
            minLength={2}
            autoComplete="off"
            value={form.legal_name}
            onChange={(event) => set({ legal_name: event.target.value })}
          />
        </Field>
        <Field label="RUT">
          <input
            name="rut"
            placeholder="12.345.678-5"
            autoComplete="off"
            value={form.rut}
            onChange={(event) => set({ rut: event.target.value })}
          />
        </Field>
        {text("contact_name", "Persona de contacto")}
        {text("phone", "Teléfono", { type: "tel" })}
        {text("email", "Correo", { type: "email" })}
        {text("address", "Dirección")}
      </div>
    </DialogForm>
  );
}
