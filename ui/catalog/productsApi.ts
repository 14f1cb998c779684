import { backend, callProcedure, type CallResult } from "../session/index.ts";
import {
  decodeRows,
  isRecord,
  readBoolean,
  readNumber,
  readText,
  type JsonRecord,
} from "../shared/decode.ts";
import { decoded, withBackend } from "./calls.ts";
import { pictureBucket } from "./productRules.ts";

export interface ProductListRow {
  id: string;
  name: string;
  internal_code: string;
  barcode: string | null;
  category_name: string | null;
  purchase_price: number;
  sale_price: number;
  margin_percent: number;
  total_stock: number;
  minimum_stock: number;
  unit_code: string;
  is_active: boolean;
  image_path: string | null;
}

export interface ProductDetail {
  id: string;
  name: string;
  internal_code: string;
  barcode: string | null;
  category_id: string | null;
  brand: string | null;
  description: string | null;
  unit_code: string;
  purchase_price: number;
  sale_price: number;
  minimum_stock: number;
  image_path: string | null;
}

export interface CategoryChoice {
  id: string;
  name: string;
}

function decodeProductRow(row: JsonRecord): ProductListRow | null {
  const id = readText(row, "id");
  const name = readText(row, "name");
  const internal_code = readText(row, "internal_code");
  const purchase_price = readNumber(row, "purchase_price");
  const sale_price = readNumber(row, "sale_price");
  const margin_percent = readNumber(row, "margin_percent");
  const total_stock = readNumber(row, "total_stock");
  const minimum_stock = readNumber(row, "minimum_stock");
  const unit_code = readText(row, "unit_code");
  const is_active = readBoolean(row, "is_active");
  if (
    id === null ||
    name === null ||
    internal_code === null ||
    purchase_price === null ||
    sale_price === null ||
    margin_percent === null ||
    total_stock === null ||
    minimum_stock === null ||
    unit_code === null ||
    is_active === null
  ) {
    return null;
  }
  return {
    id,
    name,
    internal_code,
    barcode: readText(row, "barcode"),
    category_name: readText(row, "category_name"),
    purchase_price,
    sale_price,
    margin_percent,
    total_stock,
    minimum_stock,
    unit_code,
    is_active,
    image_path: readText(row, "image_path"),
  };
}

export function decodeProductRows(value: unknown): ProductListRow[] | null {
  if (value === null || value === undefined) return [];
  return decodeRows(value, decodeProductRow);
}

/** The procedure answers a list of at most one row; null when the product is not there. */
export function decodeProductDetail(value: unknown): ProductDetail | null {
  const row: unknown = Array.isArray(value) ? value[0] : value;
  if (!isRecord(row)) return null;
  const id = readText(row, "id");
  const name = readText(row, "name");
  const internal_code = readText(row, "internal_code");
  const unit_code = readText(row, "unit_code");
  const purchase_price = readNumber(row, "purchase_price");
  const sale_price = readNumber(row, "sale_price");
  const minimum_stock = readNumber(row, "minimum_stock");
  if (
    id === null ||
    name === null ||
    internal_code === null ||
    unit_code === null ||
    purchase_price === null ||
    sale_price === null ||
    minimum_stock === null
  ) {
    return null;
  }
  return {
    id,
    name,
    internal_code,
    barcode: readText(row, "barcode"),
    category_id: readText(row, "category_id"),
    brand: readText(row, "brand"),
    description: readText(row, "description"),
    unit_code,
    purchase_price,
    sale_price,
    minimum_stock,
    image_path: readText(row, "image_path"),
  };
}

export async function listProducts(businessId: string): Promise<CallResult<ProductListRow[]>> {
  const { data, error } = await callProcedure("list_products", { target_business_id: businessId });
  if (error !== null) return { data: null, error };
  return decoded(decodeProductRows(data));
}

export async function getProduct(
  businessId: string,
  productId: string,
): Promise<CallResult<ProductDetail>> {
  const { data, error } = await callProcedure("get_product", {
    target_business_id: businessId,
    target_product_id: productId,
  });
  if (error !== null) return { data: null, error };
  return decoded(decodeProductDetail(data));
}

export async function setProductActive(
  businessId: string,
  productId: string,
  isActive: boolean,
): Promise<CallResult<unknown>> {
  return callProcedure("set_product_active", {
    target_business_id: businessId,
    target_product_id: productId,
    target_is_active: isActive,
  });
}

/** What `create_product` and `update_product` both take, texts as typed. */
export interface ProductArguments {
  target_business_id: string;
  target_category_id: string | null;
  target_internal_code: string;
  target_barcode: string;
  target_name: string;
  target_brand: string;
  target_description: string;
  target_purchase_price: number;
  target_sale_price: number;
  target_minimum_stock: number;
  target_unit_code: string;
}

/** Answers the new product's id. */
export async function createProduct(
  common: ProductArguments,
  branchId: string,
  initialStock: number,
): Promise<CallResult<string>> {
  const { data, error } = await callProcedure("create_product", {
    ...common,
    target_branch_id: branchId,
    target_initial_stock: initialStock,
  });
  if (error !== null) return { data: null, error };
  return decoded(typeof data === "string" && data !== "" ? data : null);
}

export async function updateProduct(
  common: ProductArguments,
  productId: string,
): Promise<CallResult<unknown>> {
  return callProcedure("update_product", { ...common, target_product_id: productId });
}

/** The active categories offered by the product form, by name. */
export async function listCategoryChoices(
  businessId: string,
): Promise<CallResult<CategoryChoice[]>> {
  return withBackend(async (client) => {
    const { data, error } = await client
      .from("categories")
      .select("id, name")
      .eq("business_id", businessId)
      .eq("is_active", true)
      .order("name", { ascending: true });
    if (error) return { data: null, error: error.message };
    return decoded(
      decodeRows(data, (row) => {
        const id = readText(row, "id");
        const name = readText(row, "name");
        return id !== null && name !== null ? { id, name } : null;
      }),
    );
  });
}

/** Never overwrites: a path that already exists is a failure. */
export async function uploadPicture(path: string, file: File): Promise<CallResult<true>> {
  return withBackend(async (client) => {
    const { error } = await client.storage
      .from(pictureBucket)
      .upload(path, file, { upsert: false, contentType: file.type });
    return error ? { data: null, error: error.message } : { data: true, error: null };
  });
}

export async function removePicture(path: string): Promise<CallResult<true>> {
  return withBackend(async (client) => {
    const { error } = await client.storage.from(pictureBucket).remove([path]);
    return error ? { data: null, error: error.message } : { data: true, error: null };
  });
}

export async function setProductImagePath(
  businessId: string,
  productId: string,
  path: string | null,
): Promise<CallResult<true>> {
  return withBackend(async (client) => {
    const { error } = await client
      .from("products")
      .update({ image_path: path })
      .eq("id", productId)
      .eq("business_id", businessId);
    return error ? { data: null, error: error.message } : { data: true, error: null };
  });
}

/** The address anyone may read the picture at, signed in or not; null without a backend. */
export function pictureAddress(path: string): string | null {
  return backend ? backend.storage.from(pictureBucket).getPublicUrl(path).data.publicUrl : null;
}
