import { describe, expect, it } from "vitest";
import type { CallResult } from "../shared/backend.ts";
import type { ProductArguments, ProductDetail } from "./productsApi.ts";
import {
  draftOf,
  newProductDraft,
  productArguments,
  saveProduct,
  type ProductSaveCalls,
} from "./productSave.ts";

const ok = <T>(data: T): CallResult<T> => ({ data, error: null });
const failed = (message: string): CallResult<never> => ({
  data: null,
  error: { message, status: 400 },
});

/** A backend that records every call in order and answers as told. */
function backendDouble(answers: Partial<Record<keyof ProductSaveCalls, CallResult<unknown>>> = {}) {
  const log: string[] = [];
  const sent: { common?: ProductArguments; initialStock?: number } = {};
  const answer = <T>(name: keyof ProductSaveCalls, fallback: CallResult<T>) =>
    Promise.resolve((answers[name] as CallResult<T> | undefined) ?? fallback);
  const calls: ProductSaveCalls = {
    firstActiveBranchId: (businessId) => {
      log.push(`branch ${businessId}`);
      return answer("firstActiveBranchId", ok<string | null>("br1"));
    },
    createProduct: (common, branchId, initialStock) => {
      log.push(`create in ${branchId}`);
      sent.common = common;
      sent.initialStock = initialStock;
      return answer("createProduct", ok("new1"));
    },
    updateProduct: (common, productId) => {
      log.push(`update ${productId}`);
      sent.common = common;
      return answer("updateProduct", ok(null));
    },
    uploadPicture: (path) => {
      log.push(`upload ${path}`);
      return answer("uploadPicture", ok(true as const));
    },
    removePicture: (path) => {
      log.push(`remove ${path}`);
      return answer("removePicture", ok(true as const));
    },
    setProductImagePath: (_businessId, productId, path) => {
      log.push(`path ${productId} ${path}`);
      return answer("setProductImagePath", ok(true as const));
    },
  };
  return { calls, log, sent };
}

const edited: ProductDetail = {
  id: "p1",
  name: "Pan Amasado",
  internal_code: "PAN-01",
  barcode: null,
  category_id: "c1",
  brand: null,
  description: null,
  unit_code: "kg",
  purchase_price: 800,
  sale_price: 1200,
  minimum_stock: 2.5,
  image_path: "b1/p1/old.png",
};

const picture = new File([new Uint8Array([1, 2, 3])], "Foto.PNG", { type: "image/png" });
const fixedName = () => "fresh";

describe("saving a new product", () => {
  it("creates it in the first active branch, uploads the picture and writes its path", async () => {
    const double = backendDouble();
    const draft = { ...newProductDraft(), name: "Queso", internal_code: "Q-1", sale_price: "5990" };
    const outcome = await saveProduct(double.calls, {
      businessId: "b1",
      edited: null,
      draft: { ...draft, initial_stock: "12.5" },
      pendingPicture: picture,
      removePicture: false,
      objectName: fixedName,
    });
    expect(outcome).toEqual({ saved: true, message: "Producto creado correctamente." });
    expect(double.log).toEqual([
      "branch b1",
      "create in br1",
      "upload b1/new1/fresh.png",
      "path new1 b1/new1/fresh.png",
    ]);
    expect(double.sent.initialStock).toBe(12.5);
  });

  it.each([
    ["the branch read fails", { firstActiveBranchId: failed("boom") }],
    ["the business has no active branch", { firstActiveBranchId: ok(null) }],
  ])("stops before writing anything when %s", async (_case, answers) => {
    const double = backendDouble(answers);
    const outcome = await saveProduct(double.calls, {
      businessId: "b1",
      edited: null,
      draft: newProductDraft(),
      pendingPicture: picture,
      removePicture: false,
    });
    expect(outcome).toEqual({ saved: false, message: "El negocio no tiene una sucursal activa." });
    expect(double.log).toEqual(["branch b1"]);
  });

  it.each([
    [
      'duplicate key value violates unique constraint "products_barcode"',
      "El código interno o código de barras ya existe.",
    ],
    [
      "INVALID_INPUT: el nombre debe tener al menos 2 caracteres.",
      "No fue posible guardar el producto.",
    ],
  ])("answers %j with its sentence and goes no further", async (error, message) => {
    const double = backendDouble({ createProduct: failed(error) });
    const outcome = await saveProduct(double.calls, {
      businessId: "b1",
      edited: null,
      draft: newProductDraft(),
      pendingPicture: picture,
      removePicture: false,
    });
    expect(outcome).toEqual({ saved: false, message });
    expect(double.log).toEqual(["branch b1", "create in br1"]);
  });

  it("reports a failed upload after the product exists, writing no path", async () => {
    const double = backendDouble({ uploadPicture: failed("The resource already exists") });
    const outcome = await saveProduct(double.calls, {
      businessId: "b1",
      edited: null,
      draft: newProductDraft(),
      pendingPicture: picture,
      removePicture: false,
      objectName: fixedName,
    });
    expect(outcome).toEqual({
      saved: false,
      message: "El producto se guardó, pero no fue posible cargar la imagen.",
    });
    expect(double.log).toEqual(["branch b1", "create in br1", "upload b1/new1/fresh.png"]);
  });
});

describe("saving an edited product", () => {
  const request = { businessId: "b1", edited, draft: draftOf(edited), objectName: fixedName };

  it("replaces the picture: new object, the product pointed at it, then the old one removed", async () => {
    const double = backendDouble();
    const outcome = await saveProduct(double.calls, {
      ...request,
      pendingPicture: picture,
      removePicture: false,
    });
    expect(outcome).toEqual({ saved: true, message: "Producto actualizado correctamente." });
    expect(double.log).toEqual([
      "update p1",
      "upload b1/p1/fresh.png",
      "path p1 b1/p1/fresh.png",
      "remove b1/p1/old.png",
    ]);
  });

  it("drops the picture with the removal mark", async () => {
    const double = backendDouble();
    await saveProduct(double.calls, { ...request, pendingPicture: null, removePicture: true });
    expect(double.log).toEqual(["update p1", "path p1 null", "remove b1/p1/old.png"]);
  });

  it("writes the unchanged path even when the picture was not touched", async () => {
    const double = backendDouble();
    await saveProduct(double.calls, { ...request, pendingPicture: null, removePicture: false });
    expect(double.log).toEqual(["update p1", "path p1 b1/p1/old.png"]);
  });

  it("ignores a failed removal of the old object", async () => {
    const double = backendDouble({ removePicture: failed("gone") });
    const outcome = await saveProduct(double.calls, {
      ...request,
      pendingPicture: picture,
      removePicture: false,
    });
    expect(outcome.saved).toBe(true);
  });

  it("keeps the old picture when its new path cannot be written", async () => {
    const double = backendDouble({ setProductImagePath: failed("23514") });
    const outcome = await saveProduct(double.calls, {
      ...request,
      pendingPicture: picture,
      removePicture: false,
    });
    expect(outcome).toEqual({
      saved: false,
      message: "El producto se guardó, pero no fue posible asociar la imagen.",
    });
    expect(double.log).not.toContain("remove b1/p1/old.png");
  });
});

describe("arguments from the form", () => {
  it("sends texts as typed, blanks as empty text or 0, and no category as null", () => {
    const draft = {
      ...newProductDraft(),
      name: "  Queso Gauda ",
      internal_code: "QG-1 ",
      purchase_price: "4200",
      sale_price: "5990",
      minimum_stock: "",
    };
    expect(productArguments("b1", draft)).toEqual({
      target_business_id: "b1",
      target_category_id: null,
      target_internal_code: "QG-1 ",
      target_barcode: "",
      target_name: "  Queso Gauda ",
      target_brand: "",
      target_description: "",
      target_purchase_price: 4200,
      target_sale_price: 5990,
      target_minimum_stock: 0,
      target_unit_code: "unidad",
    });
    expect(
      productArguments("b1", { ...draft, category_id: "c1", minimum_stock: "0.125" }),
    ).toMatchObject({
      target_category_id: "c1",
      target_minimum_stock: 0.125,
    });
  });

  it("starts an edit from the product's values and a new product from the defaults", () => {
    expect(draftOf(edited)).toMatchObject({
      barcode: "",
      category_id: "c1",
      unit_code: "kg",
      purchase_price: "800",
      minimum_stock: "2.5",
    });
    expect(newProductDraft()).toMatchObject({
      unit_code: "unidad",
      purchase_price: "0",
      sale_price: "",
      initial_stock: "0",
      minimum_stock: "0",
    });
  });
});
