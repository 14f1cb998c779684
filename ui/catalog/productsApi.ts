import {
  anyAnswer,
  backend,
  callBackend,
  callProcedure,
  type CallResult,
} from "../shared/backend.ts";
import { serverRead, type ServerRead } from "../shared/query.ts";
import {
  categoryChoiceRows,
  newProductId,
  productDetailRow,
  productRows,
  type CategoryChoice,
  type ProductDetail,
  type ProductListRow,
} from "./answers.ts";
import { pictureBucket } from "./productRules.ts";

export type { CategoryChoice, ProductDetail, ProductListRow } from "./answers.ts";

export function listProducts(businessId: string): Promise<CallResult<ProductListRow[]>> {
  return callProcedure("list_products", { target_business_id: businessId }, productRows);
}

export function productsOf(businessId: string): ServerRead<ProductListRow[]> {
  return serverRead({
    businessId,
    reads: ["products", "stock", "categories"],
    key: ["products"],
    call: () => listProducts(businessId),
  });
}

export function getProduct(
  businessId: string,
  productId: string,
): Promise<CallResult<ProductDetail>> {
  return callProcedure(
    "get_product",
    { target_business_id: businessId, target_product_id: productId },
    productDetailRow,
  );
}

export function setProductActive(
  businessId: string,
  productId: string,
  isActive: boolean,
): Promise<CallResult<unknown>> {
  return callProcedure(
    "set_product_active",
    {
      target_business_id: businessId,
      target_product_id: productId,
      target_is_active: isActive,
    },
    anyAnswer,
  );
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
export function createProduct(
  common: ProductArguments,
  branchId: string,
  initialStock: number,
): Promise<CallResult<string>> {
  return callProcedure(
    "create_product",
    { ...common, target_branch_id: branchId, target_initial_stock: initialStock },
    newProductId,
  );
}

export function updateProduct(
  common: ProductArguments,
  productId: string,
): Promise<CallResult<unknown>> {
  return callProcedure("update_product", { ...common, target_product_id: productId }, anyAnswer);
}

/** The active categories offered by the product form, by name. */
export function listCategoryChoices(businessId: string): Promise<CallResult<CategoryChoice[]>> {
  return callBackend(categoryChoiceRows, (client) =>
    client
      .from("categories")
      .select("id, name")
      .eq("business_id", businessId)
      .eq("is_active", true)
      .order("name", { ascending: true }),
  );
}

export function categoryChoicesOf(businessId: string): ServerRead<CategoryChoice[]> {
  return serverRead({
    businessId,
    reads: ["categories"],
    key: ["categories", "active"],
    call: () => listCategoryChoices(businessId),
  });
}

/** Never overwrites: a path that already exists is a failure. */
export function uploadPicture(path: string, file: File): Promise<CallResult<unknown>> {
  return callBackend(anyAnswer, (client) =>
    client.storage
      .from(pictureBucket)
      .upload(path, file, { upsert: false, contentType: file.type }),
  );
}

export function removePicture(path: string): Promise<CallResult<unknown>> {
  return callBackend(anyAnswer, (client) => client.storage.from(pictureBucket).remove([path]));
}

export function setProductImagePath(
  businessId: string,
  productId: string,
  path: string | null,
): Promise<CallResult<unknown>> {
  return callBackend(anyAnswer, (client) =>
    client
      .from("products")
      .update({ image_path: path })
      .eq("id", productId)
      .eq("business_id", businessId),
  );
}

/** The address anyone may read the picture at, signed in or not; null without a backend. */
export function pictureAddress(path: string): string | null {
  return backend ? backend.storage.from(pictureBucket).getPublicUrl(path).data.publicUrl : null;
}
