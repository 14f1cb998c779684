// Journeys through the catalog: products with pictures, categories and the stock ledger, against a
// real server seeded through its own commands and procedures.
import { mkdir } from "node:fs/promises";
import { crc32, deflateSync } from "node:zlib";
import type { BrowserContext, Locator, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { openBrowser, screenshotDir, startServer, type TestServer } from "./harness.ts";
import { fitsWidth, says, shot, signIn, watchRequests, withinWidth } from "./steps.ts";

let server: TestServer;
let businessId = "";
const open: BrowserContext[] = [];

const admin = { email: "marta@emporio.test", name: "Marta Soto", password: "clave-marta-2026" };
const cashier = { email: "luis@emporio.test", name: "Luis Caja", password: "clave-luis-2026" };

/** A small solid-colour PNG, so each picture has its own bytes. */
function png(width: number, height: number, [r, g, b]: [number, number, number]): Buffer {
  const chunk = (type: string, data: Buffer) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array(width).fill([r, g, b]).flat())]);
  const pixels = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(pixels)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/**
 * Seeds as a signed-in user over the same protocol the interface speaks. Plain requests: the official
 * client's realtime part wants a WebSocket that Node 20 does not have, and seeding needs none of it.
 */

beforeAll(async () => {
  server = await startServer();
  await server.addUser(admin.email, admin.name, admin.password);
  await server.addUser(cashier.email, cashier.name, cashier.password);
  businessId = await server.addBusiness("Emporio Los Andes", "Emporio Los Andes SpA", admin.email);
  await server.addMember(businessId, cashier.email, "cashier");

  const seed = await server.seedAs(admin);
  for (const name of ["Panadería", "Lácteos"]) {
    await seed.insert("categories", { business_id: businessId, name });
  }
  const [branch] = await seed.select("branches", `select=id&business_id=eq.${businessId}`);
  const [dairy] = await seed.select("categories", `select=id&name=eq.Lácteos`);
  await seed.rpc("create_product", {
    target_business_id: businessId,
    target_category_id: dairy?.id ?? null,
    target_internal_code: "QG-1",
    target_barcode: "",
    target_name: "Queso Gauda",
    target_brand: "Colun",
    target_description: "",
    target_purchase_price: 4200,
    target_sale_price: 5990,
    target_minimum_stock: 2,
    target_unit_code: "kg",
    target_branch_id: branch?.id,
    target_initial_stock: 10,
  });
  // Nothing in stock and a minimum above it: both out of stock and low.
  await seed.rpc("create_product", {
    target_business_id: businessId,
    target_category_id: dairy?.id ?? null,
    target_internal_code: "MAN-1",
    target_barcode: "7802920000015",
    target_name: "Mantequilla sin sal",
    target_brand: "",
    target_description: "",
    target_purchase_price: 1890,
    target_sale_price: 2490,
    target_minimum_stock: 3,
    target_unit_code: "unidad",
    target_branch_id: branch?.id,
    target_initial_stock: 0,
  });
  await mkdir(screenshotDir, { recursive: true });
});

afterEach(async () => {
  await Promise.all(open.splice(0).map((context) => context.close()));
});

afterAll(async () => {
  await server?.stop();
});

async function signedIn(user: { email: string; password: string }, width = 1280) {
  const session = await openBrowser(await server.newProfile(), { width, height: 800 });
  open.push(session.context);
  const { page } = session;
  await signIn(page, server.url, user);
  return page;
}

async function visit(page: Page, path: string, heading: string) {
  await page.goto(`${server.url}${path}`);
  await page.getByRole("heading", { name: heading, level: 1 }).waitFor();
}

function productRow(page: Page, name: string) {
  return page.getByRole("row").filter({ has: page.getByRole("cell", { name, exact: true }) });
}

function stockRow(page: Page, name: string) {
  return productRow(page, name).and(
    page.locator("section", { hasText: "Existencias actuales" }).locator("tbody tr"),
  );
}

async function cells(row: Locator) {
  return (await row.getByRole("cell").allTextContents()).map((text) => text.trim());
}

describe("products", () => {
  it("creates, refuses a duplicate, edits with a new picture, switches state and shows history", async () => {
    const page = await signedIn(admin);
    await visit(page, "/productos", "Productos");
    await productRow(page, "Queso Gauda").waitFor();

    await page.getByRole("button", { name: "Nuevo producto" }).click();
    const form = page.getByRole("dialog", { name: "Información del producto" });
    expect(await form.getByLabel("Unidad").inputValue()).toBe("unidad");
    expect(await form.getByLabel("Precio de compra").inputValue()).toBe("0");
    expect(await form.getByLabel("Categoría").locator("option").allTextContents()).toEqual([
      "Sin categoría",
      "Lácteos",
      "Panadería",
    ]);
    await shot(page, "product-form-1280");

    // A GIF is refused and leaves the form without a picture.
    await form.getByLabel("Seleccionar imagen").setInputFiles({
      name: "pan.gif",
      mimeType: "image/gif",
      buffer: Buffer.from("GIF89a"),
    });
    await says(form, "Usa una imagen JPG, PNG, WEBP o AVIF.");
    await form.getByLabel("Seleccionar imagen").setInputFiles({
      name: "Pan.PNG",
      mimeType: "image/png",
      buffer: png(24, 24, [200, 150, 60]),
    });
    await form.getByRole("img", { name: "Vista previa del producto" }).waitFor();
    expect(await form.locator(".message-area").count()).toBe(0);
    await form.getByRole("button", { name: "Quitar imagen" }).waitFor();

    await form.getByLabel("Nombre").fill("Pan Amasado");
    await form.getByLabel("Código interno").fill("PAN-01");
    await form.getByLabel("Código de barras").fill("7801234000011");
    await form.getByLabel("Categoría").selectOption({ label: "Panadería" });
    await form.getByLabel("Unidad").selectOption({ label: "Kilogramo" });
    await form.getByLabel("Precio de compra").fill("800");
    await form.getByLabel("Precio de venta").fill("1200");
    await form.getByLabel("Stock inicial").fill("12.5");
    await form.getByLabel("Stock mínimo").fill("2");
    const uploads = watchRequests(page, "/storage/v1/object/product-images/");
    await form.getByRole("button", { name: "Crear producto" }).click();
    await says(page, "Producto creado correctamente.");
    await form.waitFor({ state: "detached" });
    expect(uploads).toHaveLength(1);
    expect(new URL(uploads[0]?.url() ?? "").pathname).toMatch(
      new RegExp(`/product-images/${businessId}/[0-9a-f-]{36}/[0-9a-f-]{36}\\.png$`),
    );

    const pan = productRow(page, "Pan Amasado");
    await pan.waitFor();
    expect(await cells(pan)).toEqual([
      "Pan Amasado",
      "PAN-01",
      "Panadería",
      "$1.200",
      "33,3%",
      "12,5 kg",
      "Activo",
      "",
    ]);
    const thumb = pan.locator(".product-thumb img");
    await expect.poll(() => thumb.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(24);
    const firstPicture = (await thumb.getAttribute("src")) ?? "";
    expect(firstPicture).toContain(`/storage/v1/object/public/product-images/${businessId}/`);
    // Stock at or below its minimum is marked; Pan is above it.
    expect(await pan.locator(".stock-low").count()).toBe(0);
    expect(await productRow(page, "Mantequilla sin sal").locator(".stock-low").textContent()).toBe(
      "0 unidad",
    );

    // The same internal code again: refused, and the form keeps what was typed.
    await page.getByRole("button", { name: "Nuevo producto" }).click();
    await form.getByLabel("Nombre").fill("Pan Integral");
    await form.getByLabel("Código interno").fill("PAN-01");
    await form.getByLabel("Precio de venta").fill("1500");
    await form.getByRole("button", { name: "Crear producto" }).click();
    await says(form, "El código interno o código de barras ya existe.");
    expect(await form.getByLabel("Nombre").inputValue()).toBe("Pan Integral");
    await form.getByRole("button", { name: "Cancelar" }).click();
    await form.waitFor({ state: "detached" });

    // Editing shows the current picture; a new one replaces it and the old object is gone.
    await pan.getByRole("button", { name: "Editar" }).click();
    await form.getByText("EDITAR PRODUCTO").waitFor();
    expect(await form.getByLabel("Nombre").inputValue()).toBe("Pan Amasado");
    expect(await form.getByLabel("Stock inicial").count()).toBe(0);
    expect(
      await form.getByRole("img", { name: "Vista previa del producto" }).getAttribute("src"),
    ).toBe(firstPicture);
    await form.getByLabel("Cambiar imagen").setInputFiles({
      name: "pan-nuevo.png",
      mimeType: "image/png",
      buffer: png(32, 32, [90, 140, 60]),
    });
    await form.getByLabel("Precio de venta").fill("1600");
    await form.getByRole("button", { name: "Guardar cambios" }).click();
    await says(page, "Producto actualizado correctamente.");
    // The confirmation shows first; the reloaded list follows it.
    await pan.getByRole("cell", { name: "50%" }).waitFor();
    await expect.poll(() => thumb.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(32);
    expect(await thumb.getAttribute("src")).not.toBe(firstPicture);
    expect((await fetch(firstPicture)).status).toBe(404);

    await pan.getByRole("button", { name: "Desactivar" }).click();
    await says(page, "Producto desactivado.");
    await pan.getByText("Inactivo").waitFor();
    await pan.getByRole("button", { name: "Reactivar" }).click();
    await says(page, "Producto reactivado.");
    await pan.getByText("Activo", { exact: true }).waitFor();

    await pan.getByRole("button", { name: "Ver historial" }).click();
    const history = page.getByRole("dialog", { name: "Pan Amasado" });
    await history.getByText("Entrada manual").waitFor();
    expect(await history.locator(".dialog-line").textContent()).toBe(
      "Código PAN-01 · Stock total 12,5 kg",
    );
    expect(await history.locator(".history-figures").first().innerText()).toBe("+12,5\nSaldo 12,5");
    await history.getByText(`Stock inicial · ${admin.name}`).waitFor();
    await shot(page, "product-history-1280");
    await history.getByRole("button", { name: "Cerrar" }).click();
    await history.waitFor({ state: "detached" });

    const search = page.getByPlaceholder("Buscar por nombre, código o código de barras");
    await search.fill("  pan-01 ");
    await page.getByText("1 productos").waitFor();
    await search.fill("7801234");
    await page.getByText("1 productos").waitFor();
    await search.fill("no existe");
    await page.getByRole("heading", { name: "No hay productos" }).waitFor();
    await search.fill("");
    await shot(page, "products-1280");
  });
});

describe("categories", () => {
  it("adds a category in name order and refuses a repeated name", async () => {
    const page = await signedIn(admin);
    await visit(page, "/categorias", "Categorías");
    await page.getByRole("cell", { name: "Lácteos" }).waitFor();

    const inserts = watchRequests(page, "/rest/v1/categories");
    const name = page.getByPlaceholder("Nombre de la categoría");
    await name.fill("B");
    await page.getByRole("button", { name: "Agregar" }).click();
    expect(await name.evaluate((field: HTMLInputElement) => field.validity.valid)).toBe(false);
    expect(inserts.filter((request) => request.method() === "POST")).toHaveLength(0);

    await name.fill("Bebidas");
    await page.getByRole("button", { name: "Agregar" }).click();
    await page.getByRole("cell", { name: "Bebidas" }).waitFor();
    expect(await name.inputValue()).toBe("");
    const rows = page.locator("tbody tr");
    expect(
      await rows.evaluateAll((all) => all.map((row) => (row as HTMLElement).innerText)),
    ).toEqual(["Bebidas\t—\tActiva", "Lácteos\t—\tActiva", "Panadería\t—\tActiva"]);

    await name.fill("Bebidas");
    await page.getByPlaceholder("Descripción opcional").fill("Jugos y aguas");
    await page.getByRole("button", { name: "Agregar" }).click();
    await says(page, "No fue posible crear la categoría.");
    expect(await page.getByPlaceholder("Descripción opcional").inputValue()).toBe("Jugos y aguas");
    await shot(page, "categories-1280");
  });
});

describe("inventory", () => {
  it("registers a loss, refuses an exit beyond the stock and keeps the form's values", async () => {
    const page = await signedIn(admin);
    await visit(page, "/inventario", "Inventario");
    const queso = stockRow(page, "Queso Gauda");
    await queso.waitFor();
    expect(
      await page
        .getByRole("combobox", { name: "Sucursal" })
        .locator("option:checked")
        .textContent(),
    ).toBe("Casa matriz");
    expect((await cells(queso)).slice(0, 5)).toEqual([
      "Queso Gauda",
      "QG-1",
      "10 kg",
      "2",
      "Normal",
    ]);
    // Out of stock wins over low stock; the card counts the low one and turns amber.
    expect((await cells(stockRow(page, "Mantequilla sin sal")))[4]).toBe("Agotado");
    const lowCard = page.locator(".summary-card", { hasText: "Stock bajo o agotado" });
    expect(await lowCard.locator(".summary-card-figure").textContent()).toBe("1");
    expect(await lowCard.getAttribute("class")).toContain("summary-card-warning");

    const adjustments = watchRequests(page, "/rpc/adjust_inventory");
    await queso.getByRole("button", { name: "Registrar movimiento" }).click();
    const form = page.getByRole("dialog", { name: "Queso Gauda" });
    await form.getByText("Disponible: 10 kg").waitFor();
    expect(
      await form.getByLabel("Tipo de movimiento").locator("option:checked").textContent(),
    ).toBe("Entrada manual");
    // Quantities of 0, with four decimals, and a one-letter reason never leave the form.
    await form.getByLabel("Tipo de movimiento").selectOption({ label: "Pérdida" });
    for (const [quantity, reason] of [
      ["0", "Merma"],
      ["1.0005", "Merma"],
      ["2.5", "M"],
    ]) {
      await form.getByLabel("Cantidad").fill(quantity ?? "");
      await form.getByLabel("Motivo").fill(reason ?? "");
      await form.getByRole("button", { name: "Registrar movimiento" }).click();
    }
    expect(adjustments).toHaveLength(0);
    await form.getByLabel("Motivo").fill("Merma en vitrina");
    await shot(page, "movement-form-1280");
    await form.getByRole("button", { name: "Registrar movimiento" }).click();
    await says(page, "Movimiento registrado correctamente.");
    await form.waitFor({ state: "detached" });
    expect(adjustments[0]?.postDataJSON()).toMatchObject({
      target_business_id: businessId,
      target_delta: -2.5,
      target_type: "loss",
      target_reason: "Merma en vitrina",
      target_unit_cost: null,
    });
    await queso.getByRole("cell", { name: "7,5 kg" }).waitFor();

    const latest = page.locator("section", { hasText: "Últimos movimientos" }).locator("tbody tr");
    const newest = (await latest.first().innerText()).split("\t");
    expect(newest.slice(1)).toEqual([
      "Queso Gauda",
      "Pérdida",
      "-2,5",
      "7,5",
      "Merma en vitrina",
      admin.name,
    ]);
    expect(await latest.first().locator(".figure-negative").textContent()).toBe("-2,5");

    await queso.getByRole("button", { name: "Registrar movimiento" }).click();
    await form.getByLabel("Tipo de movimiento").selectOption({ label: "Salida manual" });
    await form.getByLabel("Cantidad").fill("100");
    await form.getByLabel("Motivo").fill("Traslado");
    await form.getByRole("button", { name: "Registrar movimiento" }).click();
    await says(form, "El movimiento dejaría el stock negativo.");
    expect(await form.getByLabel("Cantidad").inputValue()).toBe("100");
    expect(await form.getByLabel("Tipo de movimiento").inputValue()).toBe("manual_out");
    // Each submission carried its own operation id.
    const ids = adjustments.map((request) => request.postDataJSON().target_operation_id as string);
    expect(new Set(ids).size).toBe(2);
    await form.getByRole("button", { name: "Cancelar" }).click();

    const search = page.getByPlaceholder("Buscar producto o código");
    await search.fill("gauda qg");
    await expect
      .poll(() =>
        page.locator("section", { hasText: "Existencias actuales" }).locator("tbody tr").count(),
      )
      .toBe(1);
    await search.fill("");
    await shot(page, "inventory-1280");
  });
});

describe("someone without the manage rights", () => {
  it("sees the catalog and the history but no editing actions", async () => {
    const page = await signedIn(cashier);
    await visit(page, "/productos", "Productos");
    const queso = productRow(page, "Queso Gauda");
    await queso.waitFor();
    expect(await page.getByRole("button", { name: "Nuevo producto" }).count()).toBe(0);
    expect(
      await queso
        .getByRole("button")
        .evaluateAll((all) => all.map((button) => button.getAttribute("title"))),
    ).toEqual(["Ver historial"]);
    await queso.getByRole("button", { name: "Ver historial" }).click();
    await page.getByRole("dialog", { name: "Queso Gauda" }).getByText("Entrada manual").waitFor();
    await page.keyboard.press("Escape");

    await visit(page, "/categorias", "Categorías");
    await page.getByRole("cell", { name: "Lácteos" }).waitFor();
    expect(await page.getByRole("button", { name: "Agregar" }).count()).toBe(0);

    await visit(page, "/inventario", "Inventario");
    await stockRow(page, "Queso Gauda").waitFor();
    expect(await page.getByRole("button", { name: "Registrar movimiento" }).count()).toBe(0);
  });
});

describe("narrow screenshots", () => {
  it("captures the catalog screens at 390 × 800", async () => {
    const page = await signedIn(admin, 390);
    await visit(page, "/productos", "Productos");
    await productRow(page, "Queso Gauda").waitFor();
    await shot(page, "products-390");
    // Each product is a card of its own: its figures and its actions without a sideways scroll.
    await fitsWidth(page, page.locator(".card-body"));
    for (const action of ["Ver historial", "Editar", "Desactivar"]) {
      await withinWidth(
        page,
        productRow(page, "Queso Gauda").getByRole("button", { name: action }),
      );
    }
    await page.getByRole("button", { name: "Nuevo producto" }).click();
    await page.getByRole("dialog", { name: "Información del producto" }).waitFor();
    await shot(page, "product-form-390");
    await visit(page, "/categorias", "Categorías");
    await page.getByRole("cell", { name: "Lácteos" }).waitFor();
    await shot(page, "categories-390");
    await visit(page, "/inventario", "Inventario");
    await stockRow(page, "Queso Gauda").waitFor();
    await page
      .locator("section", { hasText: "Últimos movimientos" })
      .locator("tbody tr")
      .first()
      .waitFor();
    // The summary cards fill the first screen; the picture is of the list itself.
    await page
      .getByRole("heading", { name: "Existencias actuales" })
      .evaluate((heading) => heading.scrollIntoView());
    await shot(page, "inventory-390");
    await fitsWidth(page, page.locator(".card-body"));
    await withinWidth(
      page,
      stockRow(page, "Queso Gauda").getByRole("button", { name: "Registrar movimiento" }),
    );
  });
});
