import { Eye, ImageIcon, Package, Pencil, Plus, Power, Search, TriangleAlert } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { firstActiveBranchId, useBusiness } from "../session/index.ts";
import { Badge } from "../shared/blocks/Badge.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { ScreenHeading } from "../shared/blocks/ScreenHeading.tsx";
import { formatMoney } from "../shared/money.ts";
import { formatQuantity } from "../shared/quantity.ts";
import { listMovements, type InventoryMovement } from "./inventoryApi.ts";
import { ProductForm, type ProductSubmission } from "./ProductForm.tsx";
import { ProductHistory } from "./ProductHistory.tsx";
import { filterProducts, isLowStock } from "./productRules.ts";
import { draftOf, newProductDraft, saveProduct, type ProductSaveCalls } from "./productSave.ts";
import {
  createProduct,
  getProduct,
  listCategoryChoices,
  listProducts,
  pictureAddress,
  removePicture,
  setProductActive,
  setProductImagePath,
  updateProduct,
  uploadPicture,
  type CategoryChoice,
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

/** A message set while the form is open shows inside it too, where the person is looking. */
interface Message {
  text: string;
  inForm: boolean;
}

export function ProductsScreen() {
  const { current, hasPermission } = useBusiness();
  const businessId = current?.business_id ?? null;
  const canManage = hasPermission("products.manage");
  const [rows, setRows] = useState<ProductListRow[]>([]);
  const [categories, setCategories] = useState<CategoryChoice[]>([]);
  const [search, setSearch] = useState("");
  const [form, setForm] = useState<FormState | null>(null);
  const [history, setHistory] = useState<{
    row: ProductListRow;
    movements: InventoryMovement[];
  } | null>(null);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  // Only the newest load writes its answer, so a slow answer for another business never lands.
  const newestLoad = useRef(0);
  const newestHistory = useRef(0);
  // An answer that arrives after the business changed belongs to the other business.
  const currentBusiness = useRef(businessId);
  const stillCurrent = (id: string) => currentBusiness.current === id;

  const load = useCallback(
    async (id: string, options: { list: boolean; categories: boolean; clearMessage: boolean }) => {
      const ticket = ++newestLoad.current;
      const [products, choices] = await Promise.all([
        options.list ? listProducts(id) : null,
        options.categories ? listCategoryChoices(id) : null,
      ]);
      if (ticket !== newestLoad.current) return;
      // A failed category read leaves "Sin categoría" alone and says nothing.
      if (choices) setCategories(choices.data ?? []);
      if (!products) return;
      if (products.data) {
        setRows(products.data);
        if (options.clearMessage) setMessage(null);
      } else {
        setRows([]);
        setMessage({ text: "No fue posible cargar los productos.", inForm: false });
      }
    },
    [],
  );

  useEffect(() => {
    currentBusiness.current = businessId;
    // What was open belonged to the business that was current before.
    setForm(null);
    setHistory(null);
    setRows([]);
    setCategories([]);
    setMessage(null);
    if (businessId === null) return;
    void load(businessId, { list: true, categories: true, clearMessage: true });
  }, [businessId, load]);

  const say = (text: string | null, inForm = false) =>
    setMessage(text === null ? null : { text, inForm });

  // A message already on screen stays behind the form; the form shows only what happens in it.
  const openForm = (state: FormState) => {
    setMessage((previous) => previous && { ...previous, inForm: false });
    setForm(state);
  };

  const openEdit = async (row: ProductListRow) => {
    if (businessId === null) return;
    setBusy(true);
    const { data } = await getProduct(businessId, row.id);
    setBusy(false);
    if (!stillCurrent(businessId)) return;
    if (!data) {
      say("No fue posible cargar el producto.");
      return;
    }
    openForm({ mode: "edit", product: data, row });
  };

  const submit = async (submission: ProductSubmission) => {
    if (businessId === null || form === null) return;
    setBusy(true);
    const outcome = await saveProduct(saveCalls, {
      businessId,
      edited: form.mode === "edit" ? form.product : null,
      draft: submission.draft,
      pendingPicture: submission.pendingPicture,
      removePicture: submission.removePicture,
    });
    if (!stillCurrent(businessId)) {
      setBusy(false);
      return;
    }
    if (!outcome.saved) {
      setBusy(false);
      say(outcome.message, true);
      return;
    }
    setForm(null);
    say(outcome.message);
    await load(businessId, { list: true, categories: true, clearMessage: false });
    setBusy(false);
  };

  const switchState = async (row: ProductListRow) => {
    if (businessId === null) return;
    setBusy(true);
    const { error } = await setProductActive(businessId, row.id, !row.is_active);
    setBusy(false);
    if (!stillCurrent(businessId)) return;
    if (error !== null) {
      say("No fue posible cambiar el estado del producto.");
      return;
    }
    say(row.is_active ? "Producto desactivado." : "Producto reactivado.");
    await load(businessId, { list: true, categories: false, clearMessage: false });
  };

  const openHistory = async (row: ProductListRow) => {
    if (businessId === null) return;
    const ticket = ++newestHistory.current;
    setHistory({ row, movements: [] });
    const { data } = await listMovements(businessId, { productId: row.id });
    if (ticket !== newestHistory.current) return;
    if (!data) {
      setHistory(null);
      say("No fue posible cargar el historial.");
      return;
    }
    setHistory({ row, movements: data });
  };

  const closeHistory = () => {
    newestHistory.current += 1;
    setHistory(null);
  };

  const listed = filterProducts(rows, search);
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
      <MessageArea text={message?.text} />
      {listed.length === 0 ? (
        <div className="empty-panel">
          <Package size={36} aria-hidden="true" />
          <h2>No hay productos</h2>
          <p>Crea el primero para comenzar a controlar inventario.</p>
        </div>
      ) : (
        <section className="card">
          <div className="card-body">
            <table className="data-table data-table-dense">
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
                    onHistory={() => void openHistory(row)}
                    onEdit={() => void openEdit(row)}
                    onSwitch={() => void switchState(row)}
                  />
                ))}
              </tbody>
            </table>
          </div>
        </section>
      )}
      {form ? (
        <ProductForm
          key={form.mode === "edit" ? form.product.id : "new"}
          mode={form.mode}
          initialDraft={form.mode === "edit" ? draftOf(form.product) : newProductDraft()}
          initialPreview={preview}
          categories={categories}
          keptCategory={
            form.mode === "edit" && form.product.category_id !== null
              ? { id: form.product.category_id, name: form.row.category_name ?? "" }
              : null
          }
          busy={busy}
          message={message?.inForm ? message.text : null}
          onMessage={(text) => say(text, true)}
          onCancel={() => setForm(null)}
          onSubmit={(submission) => void submit(submission)}
        />
      ) : null}
      {history ? (
        <ProductHistory
          product={history.row}
          movements={history.movements}
          onClose={closeHistory}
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
      <td>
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
      <td>{row.internal_code}</td>
      <td>{row.category_name ?? "Sin categoría"}</td>
      <td>{formatMoney(row.sale_price)}</td>
      <td>{`${row.margin_percent}%`}</td>
      <td>
        {low ? (
          <span className="stock-low">
            <TriangleAlert size={16} aria-hidden="true" />
            {formatQuantity(row.total_stock, row.unit_code)}
          </span>
        ) : (
          formatQuantity(row.total_stock, row.unit_code)
        )}
      </td>
      <td>
        {row.is_active ? (
          <Badge tone="active">Activo</Badge>
        ) : (
          <Badge tone="inactive">Inactivo</Badge>
        )}
      </td>
      <td>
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
