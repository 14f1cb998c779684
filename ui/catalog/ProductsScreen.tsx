import { useQueryClient } from "@tanstack/react-query";
import { Eye, ImageIcon, Package, Pencil, Plus, Power, Search, TriangleAlert } from "lucide-react";
import { useState } from "react";
import { firstActiveBranchId, useBusiness } from "../session/index.ts";
import { Badge } from "../shared/blocks/Badge.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { ReadState } from "../shared/blocks/ReadState.tsx";
import { ScreenHeading } from "../shared/blocks/ScreenHeading.tsx";
import { formatMoney } from "../shared/money.ts";
import { formatQuantity } from "../shared/quantity.ts";
import { refreshAfter, useServerRead, useServerWrite } from "../shared/query.ts";
import { useScreenMessage } from "../shared/screenMessage.ts";
import { pagedKey, usePagedRead } from "../shared/pagedRead.ts";
import { movementsOf } from "./inventoryApi.ts";
import { ProductForm, type ProductSubmission } from "./ProductForm.tsx";
import { ProductHistory } from "./ProductHistory.tsx";
import { filterProducts, isLowStock } from "./productRules.ts";
import { draftOf, newProductDraft, saveProduct, type ProductSaveCalls } from "./productSave.ts";
import {
  categoryChoicesOf,
  createProduct,
  getProduct,
  pictureAddress,
  productsOf,
  removePicture,
  setProductActive,
  setProductImagePath,
  updateProduct,
  uploadPicture,
  type ProductDetail,
  type ProductListRow,
} from "./productsApi.ts";

const saveCalls: ProductSaveCalls = {
  firstActiveBranchId,
  createProduct,
  updateProduct,
  uploadPicture,
  removePicture,
  setProductImagePath,
};

type FormState = { mode: "create" } | { mode: "edit"; product: ProductDetail; row: ProductListRow };

export function ProductsScreen() {
  const { current, hasPermission } = useBusiness();
  const businessId = current?.business_id ?? null;
  const canManage = hasPermission("products.manage");
  const client = useQueryClient();
  const products = useServerRead(businessId === null ? null : productsOf(businessId));
  // A failed category read leaves "Sin categoría" alone and says nothing.
  const categories = useServerRead(businessId === null ? null : categoryChoicesOf(businessId)).data;
  const [history, setHistory] = useState<ProductListRow | null>(null);
  const historyPages = usePagedRead(
    businessId === null || history === null
      ? null
      : movementsOf(businessId, { productId: history.id }),
  );
  const historyRead = historyPages.read;
  const message = useScreenMessage([
    { read: products, text: "No fue posible cargar los productos." },
    { read: historyRead, text: "No fue posible cargar el historial." },
  ]);
  const switchState = useServerWrite({ businessId, topics: ["products"] }, (row: ProductListRow) =>
    setProductActive(businessId ?? "", row.id, !row.is_active),
  );
  const [search, setSearch] = useState("");
  const [form, setForm] = useState<FormState | null>(null);
  const [formMessage, setFormMessage] = useState<string | null>(null);
  const [working, setWorking] = useState(false);
  const busy = working || switchState.busy;

  const openForm = (state: FormState) => {
    setFormMessage(null);
    setForm(state);
  };

  const openEdit = async (row: ProductListRow) => {
    if (businessId === null) return;
    setWorking(true);
    const { data } = await getProduct(businessId, row.id);
    setWorking(false);
    if (!data) {
      message.say("No fue posible cargar el producto.");
      return;
    }
    openForm({ mode: "edit", product: data, row });
  };

  const submit = async (submission: ProductSubmission) => {
    if (businessId === null || form === null) return;
    setWorking(true);
    const outcome = await saveProduct(saveCalls, {
      businessId,
      edited: form.mode === "edit" ? form.product : null,
      draft: submission.draft,
      pendingPicture: submission.pendingPicture,
      removePicture: submission.removePicture,
    });
    setWorking(false);
    // Even a save that stopped half-way may have changed the product.
    void refreshAfter(client, { businessId, topics: ["products", "stock", "categories"] });
    if (!outcome.saved) {
      setFormMessage(outcome.message);
      return;
    }
    setForm(null);
    message.say(outcome.message);
  };

  const toggle = async (row: ProductListRow) => {
    const { error } = await switchState.run(row);
    if (error !== null) {
      message.say("No fue posible cambiar el estado del producto.");
      return;
    }
    message.say(row.is_active ? "Producto desactivado." : "Producto reactivado.");
  };

  const openHistory = (row: ProductListRow) => {
    setHistory(row);
    // A history that failed before is asked again, not shown as it failed.
    if (businessId !== null) {
      void client.invalidateQueries({
        queryKey: pagedKey(movementsOf(businessId, { productId: row.id })),
      });
    }
  };

  const listed = filterProducts(products.data ?? [], search);
  const preview =
    form?.mode === "edit" && form.product.image_path !== null
      ? pictureAddress(form.product.image_path)
      : null;

  return (
    <>
      <ScreenHeading
        label="CATÁLOGO"
        title="Productos"
        description="Precios, márgenes y existencias actualizadas."
        actions={
          canManage ? (
            <button
              type="button"
              className="button-compact"
              onClick={() => openForm({ mode: "create" })}
            >
              <Plus size={18} aria-hidden="true" /> Nuevo producto
            </button>
          ) : null
        }
      />
      <div className="toolbar">
        <label className="search-field">
          <Search size={18} aria-hidden="true" />
          <input
            type="search"
            aria-label="Buscar productos"
            placeholder="Buscar por nombre, código o código de barras"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
        </label>
        <span className="toolbar-count">{`${listed.length} productos`}</span>
      </div>
      <MessageArea text={message.text} />
      <ReadState
        read={products}
        empty={
          <div className="empty-panel">
            <Package size={36} aria-hidden="true" />
            <h2>No hay productos</h2>
            <p>Crea el primero para comenzar a controlar inventario.</p>
          </div>
        }
        isEmpty={() => listed.length === 0}
      >
        {() => (
          <section className="card">
            <div className="card-body">
              <table className="data-table data-table-dense data-table-stack">
                <thead>
                  <tr>
                    <th scope="col">Producto</th>
                    <th scope="col">Código</th>
                    <th scope="col">Categoría</th>
                    <th scope="col">Precio</th>
                    <th scope="col">Margen</th>
                    <th scope="col">Stock</th>
                    <th scope="col">Estado</th>
                    <th scope="col">Acciones</th>
                  </tr>
                </thead>
                <tbody>
                  {listed.map((row) => (
                    <ProductRow
                      key={row.id}
                      row={row}
                      canManage={canManage}
                      busy={busy}
                      onHistory={() => openHistory(row)}
                      onEdit={() => void openEdit(row)}
                      onSwitch={() => void toggle(row)}
                    />
                  ))}
                </tbody>
              </table>
            </div>
          </section>
        )}
      </ReadState>
      {form ? (
        <ProductForm
          key={form.mode === "edit" ? form.product.id : "new"}
          mode={form.mode}
          initialDraft={form.mode === "edit" ? draftOf(form.product) : newProductDraft()}
          initialPreview={preview}
          categories={categories ?? []}
          keptCategory={
            form.mode === "edit" && form.product.category_id !== null
              ? { id: form.product.category_id, name: form.row.category_name ?? "" }
              : null
          }
          busy={busy}
          message={formMessage}
          onMessage={setFormMessage}
          onCancel={() => setForm(null)}
          onSubmit={(submission) => void submit(submission)}
        />
      ) : null}
      {history && !historyRead.isError ? (
        <ProductHistory
          product={history}
          read={historyRead}
          more={historyPages}
          onClose={() => setHistory(null)}
        />
      ) : null}
    </>
  );
}

function ProductRow(props: {
  row: ProductListRow;
  canManage: boolean;
  busy: boolean;
  onHistory: () => void;
  onEdit: () => void;
  onSwitch: () => void;
}) {
  const { row } = props;
  const picture = row.image_path === null ? null : pictureAddress(row.image_path);
  const low = isLowStock(row);
  return (
    <tr>
      <td className="stack-title">
        <div className="product-cell">
          <span className="product-thumb">
            {picture ? (
              <img src={picture} alt="" loading="lazy" />
            ) : (
              <ImageIcon size={18} aria-hidden="true" />
            )}
          </span>
          <strong>{row.name}</strong>
        </div>
      </td>
      <td data-label="Código">{row.internal_code}</td>
      <td data-label="Categoría">{row.category_name ?? "Sin categoría"}</td>
      <td data-label="Precio">{formatMoney(row.sale_price)}</td>
      <td data-label="Margen">{`${formatQuantity(row.margin_percent, "")}%`}</td>
      <td data-label="Stock">
        {low ? (
          <span className="stock-low">
            <TriangleAlert size={16} aria-hidden="true" />
            {formatQuantity(row.total_stock, row.unit_code)}
          </span>
        ) : (
          formatQuantity(row.total_stock, row.unit_code)
        )}
      </td>
      <td data-label="Estado">
        {row.is_active ? (
          <Badge tone="active">Activo</Badge>
        ) : (
          <Badge tone="inactive">Inactivo</Badge>
        )}
      </td>
      <td className="stack-actions">
        <div className="row-actions">
          <button
            type="button"
            className="icon-button"
            title="Ver historial"
            onClick={props.onHistory}
          >
            <Eye size={17} aria-hidden="true" />
          </button>
          {props.canManage ? (
            <>
              <button
                type="button"
                className="icon-button"
                title="Editar"
                disabled={props.busy}
                onClick={props.onEdit}
              >
                <Pencil size={17} aria-hidden="true" />
              </button>
              <button
                type="button"
                className="icon-button"
                title={row.is_active ? "Desactivar" : "Reactivar"}
                disabled={props.busy}
                onClick={props.onSwitch}
              >
                <Power size={17} aria-hidden="true" />
              </button>
            </>
          ) : null}
        </div>
      </td>
    </tr>
  );
}
