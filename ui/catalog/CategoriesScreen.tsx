import { Plus, Tag, Tags } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import type { FormEvent } from "react";
import { useBusiness } from "../session/index.ts";
import { Badge } from "../shared/blocks/Badge.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { ScreenHeading } from "../shared/blocks/ScreenHeading.tsx";
import { createCategory, listCategories, type ProductCategory } from "./categoriesApi.ts";

export function CategoriesScreen() {
  const { current, hasPermission } = useBusiness();
  const businessId = current?.business_id ?? null;
  const [rows, setRows] = useState<ProductCategory[]>([]);
  const [message, setMessage] = useState<string | null>(null);
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [adding, setAdding] = useState(false);
  const newestLoad = useRef(0);

  const load = useCallback(async (id: string) => {
    const ticket = ++newestLoad.current;
    const { data } = await listCategories(id);
    if (ticket !== newestLoad.current) return;
    setRows(data ?? []);
    setMessage(data ? null : "No fue posible cargar las categorías.");
  }, []);

  useEffect(() => {
    setRows([]);
    setMessage(null);
    if (businessId !== null) void load(businessId);
  }, [businessId, load]);

  const add = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (businessId === null || adding) return;
    setAdding(true);
    const { error } = await createCategory(businessId, name, description);
    if (error !== null) {
      setAdding(false);
      setMessage("No fue posible crear la categoría.");
      return;
    }
    setName("");
    setDescription("");
    await load(businessId);
    setAdding(false);
  };

  return (
    <>
      <ScreenHeading
        label="CATÁLOGO"
        title="Categorías"
        description="Organiza los productos para buscarlos y analizarlos mejor."
      />
      <MessageArea text={message} />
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
          <button type="submit" className="button-compact" disabled={adding}>
            <Plus size={18} aria-hidden="true" />
            {adding ? "Agregando…" : "Agregar"}
          </button>
        </form>
      ) : null}
      <section className="card">
        <h2 className="card-title">
          <Tags size={20} aria-hidden="true" /> Categorías del negocio
        </h2>
        <div className="card-body">
          <table className="data-table">
            <thead>
              <tr>
                <th scope="col">Nombre</th>
                <th scope="col">Descripción</th>
                <th scope="col">Estado</th>
              </tr>
            </thead>
            <tbody>
              {rows.length === 0 ? (
                <tr>
                  <td colSpan={3} className="empty-cell">
                    Todavía no hay categorías.
                  </td>
                </tr>
              ) : (
                rows.map((row) => (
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
                ))
              )}
            </tbody>
          </table>
        </div>
      </section>
    </>
  );
}
