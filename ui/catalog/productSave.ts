// The save of the product form as one sequence: the product first, then its picture, then the
// picture's path on the product. Each step that fails stops the sequence with its own sentence, and
// the form stays open; only a save that went all the way through closes it.
import type { CallError, CallResult } from "../shared/backend.ts";
import { messageHasCode } from "../shared/errors.ts";
import { picturePath } from "./productRules.ts";
import type { ProductArguments, ProductDetail } from "./productsApi.ts";
import { defaultUnit } from "./units.ts";

/** The form's fields as typed; numbers stay text until the save reads them. */
export interface ProductDraft {
  name: string;
  internal_code: string;
  barcode: string;
  /** "" stands for "Sin categoría". */
  category_id: string;
  brand: string;
  unit_code: string;
  purchase_price: string;
  sale_price: string;
  initial_stock: string;
  minimum_stock: string;
  description: string;
}

export function newProductDraft(): ProductDraft {
  return {
    name: "",
    internal_code: "",
    barcode: "",
    category_id: "",
    brand: "",
    unit_code: defaultUnit,
    purchase_price: "0",
    sale_price: "",
    initial_stock: "0",
    minimum_stock: "0",
    description: "",
  };
}

export function draftOf(product: ProductDetail): ProductDraft {
  return {
    name: product.name,
    internal_code: product.internal_code,
    barcode: product.barcode ?? "",
    category_id: product.category_id ?? "",
    brand: product.brand ?? "",
    unit_code: product.unit_code,
    purchase_price: String(product.purchase_price),
    sale_price: String(product.sale_price),
    initial_stock: "0",
    minimum_stock: String(product.minimum_stock),
    description: product.description ?? "",
  };
}

/** A blank stock field means none. */
function stockNumber(text: string): number {
  return text.trim() === "" ? 0 : Number(text);
}

export function productArguments(businessId: string, draft: ProductDraft): ProductArguments {
  return {
    target_business_id: businessId,
    target_category_id: draft.category_id === "" ? null : draft.category_id,
    target_internal_code: draft.internal_code,
    target_barcode: draft.barcode,
    target_name: draft.name,
    target_brand: draft.brand,
    target_description: draft.description,
    target_purchase_price: Number(draft.purchase_price),
    target_sale_price: Number(draft.sale_price),
    target_minimum_stock: stockNumber(draft.minimum_stock),
    target_unit_code: draft.unit_code,
  };
}

export interface ProductSaveCalls {
  firstActiveBranchId(businessId: string): Promise<CallResult<string | null>>;
  createProduct(
    common: ProductArguments,
    branchId: string,
    initialStock: number,
  ): Promise<CallResult<string>>;
  updateProduct(common: ProductArguments, productId: string): Promise<CallResult<unknown>>;
  uploadPicture(path: string, file: File): Promise<CallResult<unknown>>;
  removePicture(path: string): Promise<CallResult<unknown>>;
  setProductImagePath(
    businessId: string,
    productId: string,
    path: string | null,
  ): Promise<CallResult<unknown>>;
}

export interface ProductSaveRequest {
  businessId: string;
  /** The product being edited; null when creating one. */
  edited: ProductDetail | null;
  draft: ProductDraft;
  pendingPicture: File | null;
  removePicture: boolean;
  /** The object name of an upload; a new random one unless a test fixes it. */
  objectName?: () => string;
}

export type SaveOutcome = { saved: boolean; message: string };

export const saveTexts = {
  noBranch: "El negocio no tiene una sucursal activa.",
  duplicate: "El código interno o código de barras ya existe.",
  failed: "No fue posible guardar el producto.",
  uploadFailed: "El producto se guardó, pero no fue posible cargar la imagen.",
  pathFailed: "El producto se guardó, pero no fue posible asociar la imagen.",
  created: "Producto creado correctamente.",
  updated: "Producto actualizado correctamente.",
} as const;

export async function saveProduct(
  calls: ProductSaveCalls,
  request: ProductSaveRequest,
): Promise<SaveOutcome> {
  const { businessId, edited, draft } = request;
  const common = productArguments(businessId, draft);

  let productId: string;
  let saveError: CallError | null;
  if (edited) {
    productId = edited.id;
    saveError = (await calls.updateProduct(common, productId)).error;
  } else {
    const branch = await calls.firstActiveBranchId(businessId);
    if (branch.error !== null || !branch.data) return { saved: false, message: saveTexts.noBranch };
    const created = await calls.createProduct(
      common,
      branch.data,
      stockNumber(draft.initial_stock),
    );
    saveError = created.error;
    productId = created.data ?? "";
  }
  if (saveError !== null) {
    const message = messageHasCode(saveError, "duplicate") ? saveTexts.duplicate : saveTexts.failed;
    return { saved: false, message };
  }

  const earlierPath = edited?.image_path ?? null;
  let path = earlierPath;
  if (request.pendingPicture) {
    const file = request.pendingPicture;
    path = picturePath(businessId, productId, file.name, request.objectName?.());
    const upload = await calls.uploadPicture(path, file);
    if (upload.error !== null) return { saved: false, message: saveTexts.uploadFailed };
  } else if (request.removePicture) {
    path = null;
  }

  // Written on every save, also when the picture did not change. The old object is removed only
  // after the product stopped pointing at it, so a failed write never leaves the product showing a
  // picture that is gone; a failed removal just leaves the object behind.
  const written = await calls.setProductImagePath(businessId, productId, path);
  if (written.error !== null) return { saved: false, message: saveTexts.pathFailed };
  if (earlierPath !== null && path !== earlierPath) await calls.removePicture(earlierPath);
  return { saved: true, message: edited ? saveTexts.updated : saveTexts.created };
}
