import { ImageIcon, ImagePlus, Trash2 } from "lucide-react";
import { useEffect, useId, useRef, useState } from "react";
import type { ChangeEvent, FormEvent } from "react";
import { Field } from "../shared/blocks/Field.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { DialogFrame } from "../shared/blocks/DialogFrame.tsx";
import { acceptedPictureTypes, pictureProblem } from "./productRules.ts";
import type { ProductDraft } from "./productSave.ts";
import type { CategoryChoice } from "./productsApi.ts";
import { units } from "./units.ts";

export interface ProductSubmission {
  draft: ProductDraft;
  pendingPicture: File | null;
  removePicture: boolean;
}

/**
 * The product form. It keeps what is typed and the picture being chosen; the screen owns the save,
 * the busy flag and the message, which also shows here when it concerns this form.
 */
export function ProductForm(props: {
  mode: "create" | "edit";
  initialDraft: ProductDraft;
  /** The public address of the product's current picture, if it has one. */
  initialPreview: string | null;
  categories: readonly CategoryChoice[];
  /** The product's own category when it is no longer offered (inactive), so editing keeps it. */
  keptCategory: CategoryChoice | null;
  busy: boolean;
  message: string | null;
  onMessage: (text: string | null) => void;
  onCancel: () => void;
  onSubmit: (submission: ProductSubmission) => void;
}) {
  const titleId = useId();
  const nameRef = useRef<HTMLInputElement>(null);
  const [draft, setDraft] = useState(props.initialDraft);
  const [pendingPicture, setPendingPicture] = useState<File | null>(null);
  const [preview, setPreview] = useState<string | null>(props.initialPreview);
  const [removePicture, setRemovePicture] = useState(false);
  // The file whose preview is being read: a later choice wins over an earlier one still reading.
  const reading = useRef<File | null>(null);

  useEffect(() => {
    nameRef.current?.focus();
  }, []);

  const change =
    (key: keyof ProductDraft) =>
    (event: ChangeEvent<HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement>) =>
      setDraft((previous) => ({ ...previous, [key]: event.target.value }));

  const choose = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    // Cleared so that choosing the same file again is a change too.
    event.target.value = "";
    if (!file) return;
    const problem = pictureProblem(file);
    if (problem) {
      props.onMessage(problem);
      return;
    }
    // Shown as a data: address, which the desktop window's content policy allows for pictures
    // (blob: addresses are not).
    reading.current = file;
    const reader = new FileReader();
    reader.onload = () => {
      if (reading.current === file && typeof reader.result === "string") setPreview(reader.result);
    };
    reader.readAsDataURL(file);
    setPendingPicture(file);
    setRemovePicture(false);
    props.onMessage(null);
  };

  const dropPicture = () => {
    reading.current = null;
    setPendingPicture(null);
    setPreview(null);
    setRemovePicture(true);
  };

  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (!props.busy) props.onSubmit({ draft, pendingPicture, removePicture });
  };

  const submitLabel = props.mode === "create" ? "Crear producto" : "Guardar cambios";
  const categoryOffered = props.categories.some((category) => category.id === draft.category_id);

  return (
    <DialogFrame
      titleId={titleId}
      className="dialog-wide"
      closeLocked={props.busy}
      onClose={props.onCancel}
    >
      <form className="dialog-form" onSubmit={submit}>
        <div className="dialog-body">
          <p className="eyebrow">
            {props.mode === "create" ? "NUEVO PRODUCTO" : "EDITAR PRODUCTO"}
          </p>
          <h2 id={titleId} className="dialog-title">
            Información del producto
          </h2>
          <MessageArea text={props.message} />
          <div className="picture-block">
            <div className="picture-preview">
              {preview ? (
                <img src={preview} alt="Vista previa del producto" />
              ) : (
                <ImageIcon size={30} aria-hidden="true" />
              )}
            </div>
            <div className="picture-text">
              <strong>Imagen del producto</strong>
              <span>JPG, PNG, WEBP o AVIF · máximo 5 MB</span>
              <div className="picture-actions">
                <label className="table-action picture-choose">
                  <ImagePlus size={16} aria-hidden="true" />
                  {preview ? "Cambiar imagen" : "Seleccionar imagen"}
                  <input
                    type="file"
                    className="visually-hidden"
                    accept={acceptedPictureTypes.join(",")}
                    onChange={choose}
                  />
                </label>
                {preview ? (
                  <button type="button" className="table-action" onClick={dropPicture}>
                    <Trash2 size={16} aria-hidden="true" /> Quitar imagen
                  </button>
                ) : null}
              </div>
            </div>
          </div>
          <div className="form-grid">
            <Field label="Nombre">
              <input
                ref={nameRef}
                name="name"
                required
                minLength={2}
                autoComplete="off"
                value={draft.name}
                onChange={change("name")}
              />
            </Field>
            <Field label="Código interno">
              <input
                name="internal_code"
                required
                autoComplete="off"
                value={draft.internal_code}
                onChange={change("internal_code")}
              />
            </Field>
            <Field label="Código de barras">
              <input
                name="barcode"
                autoComplete="off"
                value={draft.barcode}
                onChange={change("barcode")}
              />
            </Field>
            <Field label="Categoría">
              <select name="category_id" value={draft.category_id} onChange={change("category_id")}>
                <option value="">Sin categoría</option>
                {props.categories.map((category) => (
                  <option key={category.id} value={category.id}>
                    {category.name}
                  </option>
                ))}
                {!categoryOffered && props.keptCategory?.id === draft.category_id ? (
                  <option value={props.keptCategory.id}>{props.keptCategory.name}</option>
                ) : null}
              </select>
            </Field>
            <Field label="Marca">
              <input
                name="brand"
                autoComplete="off"
                value={draft.brand}
                onChange={change("brand")}
              />
            </Field>
            <Field label="Unidad">
              <select name="unit_code" value={draft.unit_code} onChange={change("unit_code")}>
                {units.map((unit) => (
                  <option key={unit.code} value={unit.code}>
                    {unit.label}
                  </option>
                ))}
              </select>
            </Field>
            <Field label="Precio de compra">
              <input
                name="purchase_price"
                type="number"
                inputMode="numeric"
                required
                min={0}
                step={1}
                value={draft.purchase_price}
                onChange={change("purchase_price")}
              />
            </Field>
            <Field label="Precio de venta">
              <input
                name="sale_price"
                type="number"
                inputMode="numeric"
                required
                min={0}
                step={1}
                value={draft.sale_price}
                onChange={change("sale_price")}
              />
            </Field>
            {props.mode === "create" ? (
              <Field label="Stock inicial">
                <input
                  name="initial_stock"
                  type="number"
                  inputMode="decimal"
                  min={0}
                  step={0.001}
                  value={draft.initial_stock}
                  onChange={change("initial_stock")}
                />
              </Field>
            ) : null}
            <Field label="Stock mínimo">
              <input
                name="minimum_stock"
                type="number"
                inputMode="decimal"
                min={0}
                step={0.001}
                value={draft.minimum_stock}
                onChange={change("minimum_stock")}
              />
            </Field>
            <div className="form-grid-wide">
              <Field label="Descripción">
                <textarea
                  name="description"
                  rows={3}
                  value={draft.description}
                  onChange={change("description")}
                />
              </Field>
            </div>
          </div>
        </div>
        <div className="dialog-actions">
          <button type="button" className="button-secondary" onClick={props.onCancel}>
            Cancelar
          </button>
          <button type="submit" className="button-compact" disabled={props.busy}>
            {props.busy ? "Guardando…" : submitLabel}
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}
