import { Pencil, Plus, Store } from "lucide-react";
import { useId, useState } from "react";
import { Badge } from "../shared/blocks/Badge.tsx";
import { ConfirmDialog } from "../shared/blocks/ConfirmDialog.tsx";
import { DialogForm } from "../shared/blocks/DialogForm.tsx";
import { Field, Switch } from "../shared/blocks/Field.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { ReadState } from "../shared/blocks/ReadState.tsx";
import { useServerRead, useServerWrite } from "../shared/query.ts";
import {
  allBranchesOf,
  createBranch,
  getBranchOpenWork,
  updateBranch,
  type BranchRow,
} from "./branchesApi.ts";
import {
  branchRecord,
  branchSaveText,
  draftOf,
  joinPhrases,
  openWorkPhrases,
  type BranchDraft,
} from "./branchRules.ts";

/** Which dialog is open: a new branch, or the one being edited. */
type Editing = { kind: "new" } | { kind: "edit"; branch: BranchRow };

/**
 * The branches of the business, open and closed, on the settings screen. Every branch choice of the
 * program lists only the open ones, so a closed branch keeps its history and leaves the choices.
 */
export function BranchesCard(props: {
  businessId: string;
  /** The settings screen's one message area. */
  say: (text: string) => void;
}) {
  const { businessId, say } = props;
  const branches = useServerRead(allBranchesOf(businessId));
  // A closed branch's stock leaves the products' totals, so those reload with the choices.
  const save = useServerWrite(
    { businessId, topics: ["branches", "products", "stock"] },
    (change: { branchId: string | null; draft: BranchDraft }) =>
      change.branchId === null
        ? createBranch(businessId, branchRecord(change.draft))
        : updateBranch(businessId, change.branchId, branchRecord(change.draft)),
  );
  const [editing, setEditing] = useState<Editing | null>(null);
  const [dialogMessage, setDialogMessage] = useState<string | null>(null);
  // Closing a branch with work under way waits for this question to be answered.
  const [closing, setClosing] = useState<{ draft: BranchDraft; phrases: string[] } | null>(null);
  const [asking, setAsking] = useState(false);
  const titleId = useId();

  const open = (next: Editing) => {
    setDialogMessage(null);
    setEditing(next);
  };

  const submit = async (draft: BranchDraft, confirmed = false) => {
    if (editing === null) return;
    const branchId = editing.kind === "edit" ? editing.branch.id : null;
    const closes = editing.kind === "edit" && editing.branch.is_active && !draft.isActive;
    if (branchId !== null && closes && !confirmed) {
      setAsking(true);
      const { data, error: askError } = await getBranchOpenWork(businessId, branchId);
      setAsking(false);
      if (askError !== null) {
        setDialogMessage("No fue posible revisar lo que la sucursal tiene abierto.");
        return;
      }
      const phrases = openWorkPhrases(data);
      if (phrases.length > 0) {
        setClosing({ draft, phrases });
        return;
      }
    }
    setClosing(null);
    const { error } = await save.run({ branchId, draft });
    if (error !== null) {
      setDialogMessage(branchSaveText(error, branchId === null));
      return;
    }
    setEditing(null);
    say(branchId === null ? "Sucursal creada correctamente." : "Sucursal guardada correctamente.");
  };

  return (
    <section className="card settings-branches" aria-labelledby={titleId}>
      <h2 className="card-title">
        <Store size={20} aria-hidden="true" /> <span id={titleId}>Sucursales</span>
        <button
          type="button"
          className="button-secondary card-title-action"
          onClick={() => open({ kind: "new" })}
        >
          <Plus size={18} aria-hidden="true" /> Nueva sucursal
        </button>
      </h2>
      <div className="card-body">
        <ReadState
          read={branches}
          failed="No fue posible cargar las sucursales."
          empty="Todavía no hay sucursales."
          isEmpty={(rows) => rows.length === 0}
        >
          {(rows) => (
            <table className="data-table data-table-stack">
              <thead>
                <tr>
                  <th scope="col">Nombre</th>
                  <th scope="col">Dirección</th>
                  <th scope="col">Teléfono</th>
                  <th scope="col">Estado</th>
                  <th scope="col">
                    <span className="visually-hidden">Acciones</span>
                  </th>
                </tr>
              </thead>
              <tbody>
                {rows.map((branch) => (
                  <tr key={branch.id}>
                    <td className="stack-title">
                      <strong>{branch.name}</strong>
                    </td>
                    <td data-label="Dirección">{branch.address ?? "—"}</td>
                    <td data-label="Teléfono">{branch.phone ?? "—"}</td>
                    <td data-label="Estado">
                      {branch.is_active ? (
                        <Badge tone="active">Activa</Badge>
                      ) : (
                        <Badge tone="inactive">Inactiva</Badge>
                      )}
                    </td>
                    <td className="stack-actions">
                      <button
                        type="button"
                        className="table-action"
                        aria-label={`Editar ${branch.name}`}
                        onClick={() => open({ kind: "edit", branch })}
                      >
                        <Pencil size={14} aria-hidden="true" /> Editar
                      </button>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </ReadState>
      </div>
      {editing ? (
        <BranchDialog
          key={editing.kind === "edit" ? editing.branch.id : "new"}
          branch={editing.kind === "edit" ? editing.branch : null}
          busy={save.busy || asking}
          message={dialogMessage}
          onCancel={() => setEditing(null)}
          onSubmit={(draft) => void submit(draft)}
        />
      ) : null}
      {/* Over the branch dialog, which keeps what was typed if the answer is no. */}
      {editing && closing ? (
        <ConfirmDialog
          label="CERRAR SUCURSAL"
          title={`¿Cerrar ${closing.draft.name.trim()}?`}
          confirmLabel="Cerrar sucursal"
          busyLabel="Guardando…"
          busy={save.busy}
          danger
          onCancel={() => setClosing(null)}
          onConfirm={() => void submit(closing.draft, true)}
        >
          <p className="dialog-line">{`La sucursal tiene ${joinPhrases(closing.phrases)}.`}</p>
          <p className="dialog-line">
            Al cerrarla deja de ofrecerse para trabajar, pero nada se pierde: la caja se puede
            cerrar desde Caja, las órdenes se pueden recibir o anular en Compras y el stock vuelve
            al abrirla de nuevo.
          </p>
        </ConfirmDialog>
      ) : null}
    </section>
  );
}

/** Creating and editing share one form; a refused save keeps what was typed. */
function BranchDialog(props: {
  branch: BranchRow | null;
  busy: boolean;
  message: string | null;
  onCancel: () => void;
  onSubmit: (draft: BranchDraft) => void;
}) {
  const [draft, setDraft] = useState<BranchDraft>(() => draftOf(props.branch));
  const change = <K extends keyof BranchDraft>(key: K, value: BranchDraft[K]) =>
    setDraft((previous) => ({ ...previous, [key]: value }));
  const creating = props.branch === null;

  return (
    <DialogForm
      label={creating ? "NUEVA SUCURSAL" : "EDITAR SUCURSAL"}
      title={props.branch?.name ?? "Crear sucursal"}
      submitLabel={creating ? "Crear sucursal" : "Guardar cambios"}
      busyLabel={creating ? "Creando…" : "Guardando…"}
      busy={props.busy}
      onCancel={props.onCancel}
      onSubmit={() => props.onSubmit(draft)}
    >
      <MessageArea text={props.message} />
      <Field label="Nombre">
        <input
          name="name"
          required
          minLength={2}
          maxLength={200}
          autoComplete="off"
          value={draft.name}
          onChange={(event) => change("name", event.target.value)}
        />
      </Field>
      <Field label="Dirección">
        <input
          name="address"
          maxLength={200}
          autoComplete="off"
          value={draft.address}
          onChange={(event) => change("address", event.target.value)}
        />
      </Field>
      <Field label="Teléfono">
        <input
          name="phone"
          type="tel"
          maxLength={200}
          autoComplete="off"
          value={draft.phone}
          onChange={(event) => change("phone", event.target.value)}
        />
      </Field>
      <Switch
        label="Sucursal activa"
        checked={draft.isActive}
        onChange={(checked) => change("isActive", checked)}
      />
    </DialogForm>
  );
}
