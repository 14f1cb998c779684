// Rules of the products screen that need no screen: search, the low-stock mark and the picture rules.
import { newOperationId } from "../shared/operationId.ts";

/** Trimmed and lower-cased the Spanish way, so "  ÑANDÚ " finds "ñandú". */
export function searchKey(text: string): string {
  return text.trim().toLocaleLowerCase("es-CL");
}

export interface SearchableProduct {
  name: string;
  internal_code: string;
  barcode: string | null;
}

export function productMatches(product: SearchableProduct, search: string): boolean {
  const key = searchKey(search);
  if (key === "") return true;
  return [product.name, product.internal_code, product.barcode ?? ""].some((text) =>
    text.toLocaleLowerCase("es-CL").includes(key),
  );
}

export function filterProducts<T extends SearchableProduct>(
  rows: readonly T[],
  search: string,
): T[] {
  return rows.filter((row) => productMatches(row, search));
}

/** At or below the minimum counts as low, so a product at 0 with minimum 0 is low too. */
export function isLowStock(row: { total_stock: number; minimum_stock: number }): boolean {
  return Number(row.total_stock) <= Number(row.minimum_stock);
}

export const pictureBucket = "product-images";
export const maxPictureBytes = 5 * 1024 * 1024;
export const acceptedPictureTypes = [
  "image/jpeg",
  "image/png",
  "image/webp",
  "image/avif",
] as const;

export const pictureTooLargeText = "La imagen no puede superar los 5 MB.";
export const pictureWrongTypeText = "Usa una imagen JPG, PNG, WEBP o AVIF.";

/** Why a chosen file cannot be the product's picture, or null when it can. Size is judged first. */
export function pictureProblem(file: { size: number; type: string }): string | null {
  if (file.size > maxPictureBytes) return pictureTooLargeText;
  if (!(acceptedPictureTypes as readonly string[]).includes(file.type)) return pictureWrongTypeText;
  return null;
}

/** After the last "." of the name, lower-cased; "jpg" when nothing follows it; the whole name when
 * there is no "." at all. */
export function pictureExtension(fileName: string): string {
  const extension = fileName.slice(fileName.lastIndexOf(".") + 1).toLowerCase();
  return extension === "" ? "jpg" : extension;
}

/** A fresh object name for every upload, so a replaced picture never reuses an address. */
export function picturePath(
  businessId: string,
  productId: string,
  fileName: string,
  objectName: string = newOperationId(),
): string {
  return `${businessId}/${productId}/${objectName}.${pictureExtension(fileName)}`;
}
