import { Plus, Tag, Tags } from "lucide-react";
import { useState } from "react";
import type { FormEvent } from "react";
import { useBusiness } from "../session/index.ts";
import { Badge } from "../shared/blocks/Badge.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { ReadState } from "../shared/blocks/ReadState.tsx";
import { ScreenHeading } from "../shared/blocks/ScreenHeading.tsx";
import { useServerRead, useServerWrite } from "../shared/query.ts";
import { useScreenMessage } from "../shared/screenMessage.ts";
import { categoriesOf, createCategory } from "./categoriesApi.ts";

export function CategoriesScreen() {
  const { current, hasPermission } = useBusiness();
  const businessId = current?.business_id ?? null;
  const categories = useServerRead(businessId === null ? null : categoriesOf(businessId));
  const message = useScreenMessage([
    { read: categories, text: "No fue posible cargar las categorías." },
  ]);
  const create = useServerWrite(
    { businessId, topics: ["categories"] },
    (draft: { businessId: string; name: string; description: string }) =>
      createCategory(draft.businessId, draft.name, draft.description),
  );
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");

  const add = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (businessId === null || create.busy) return;
    const { error } = await create.run({ businessId, name, description });
    if (error !== null) {
      message.say("No fue posible crear la categoría.");
      return;
    }
    message.say(null);
    setName("");
    setDescription("");
  };

  return (
    <>
      <ScreenHeading
        label="CATÁLOGO"
        title="Categorías"
        description="Organiza los productos para buscarlos y analizarlos mejor."
      />
      <MessageArea text={message.text} />
      {hasPermission("products.manage") ? (
        <form className="inline-form" onSubmit={(event) => void add(event)}>
          <Tag className="inline-form-icon" size={20} aria-hidden="true" />
          <input
            name="name"
            aria-label="Nombre de la categoría"
            placeholder="Nombre de la categoría"
            required
            minLength={2}
            autoComplete="off"
            value={name}
            onChange={(event) => setName(event.target.value)}
          />
          <input
            name="description"
            aria-label="Descripción opcional"
            placeholder="Descripción opcional"
            autoComplete="off"
            value={description}
            onChange={(event) => setDescription(event.target.value)}
          />
          <button type="submit" className="button-compact" disabled={create.busy}>
            <Plus size={18} aria-hidden="true" />
            {create.busy ? "Agregando…" : "Agregar"}
          </button>
        </form>
      ) : null}
      <section className="card">
        <h2 className="card-title">
          <Tags size={20} aria-hidden="true" /> Categorías del negocio
        </h2>
        <div className="card-body">
          <ReadState
            read={categories}
            empty="Todavía no hay categorías."
            isEmpty={(rows) => rows.length === 0}
          >
            {(rows) => (
              <table className="data-table">
                <thead>
                  <tr>
                    <th scope="col">Nombre</th>
                    <th scope="col">Descripción</th>
                    <th scope="col">Estado</th>
                  </tr>
                </thead>
                <tbody>
                  {rows.map((row) => (
                    <tr key={row.id}>
                      <td>
                        <strong>{row.name}</strong>
                      </td>
                      <td>{row.description ?? "—"}</td>
                      <td>
                        {row.is_active ? (
                          <Badge tone="active">Activa</Badge>
                        ) : (
                          <Badge tone="inactive">Inactiva</Badge>
                        )}
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
          </ReadState>
        </div>
      </section>
    </>
  );
}
