// Journeys through online sales: a visitor orders from the storefront on a phone without an
// account, and the shop, with its orders screen already open, hears of it, accepts it and sells it.
import { mkdir } from "node:fs/promises";
import type { BrowserContext, Locator, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { openBrowser, screenshotDir, startServer, type TestServer } from "./harness.ts";
import { fitsWidth, says, shot, signIn } from "./steps.ts";

let server: TestServer;
let businessId = "";
let slug = "";
const open: BrowserContext[] = [];

const admin = { email: "rosa@almacen.test", name: "Rosa Díaz", password: "clave-rosa-2026" };

/** Calls the backend as the shop's administrator, over the protocol the interface speaks. */
async function asAdmin(path: string, body?: unknown): Promise<unknown> {
  const { call } = await server.seedAs(admin);
  return call(body === undefined ? "GET" : "POST", path, body);
}

beforeAll(async () => {
  server = await startServer();
  await server.addUser(admin.email, admin.name, admin.password);
  businessId = await server.addBusiness("Almacén Ñuñoa", "Almacén Ñuñoa SpA", admin.email);
  const [business] = (await asAdmin(`businesses?select=public_store_slug&id=eq.${businessId}`)) as {
    public_store_slug: string;
  }[];
  slug = business?.public_store_slug ?? "";
  const [branch] = (await asAdmin(`branches?select=id&business_id=eq.${businessId}`)) as {
    id: string;
  }[];
  const products = [
    ["K-1", "Café de grano", 4990, 3],
    ["K-2", "Té verde", 2500, 10],
    ["AB-3", "Galletas", 1200, 2],
  ] as const;
  const ids: string[] = [];
  for (const [code, name, price, stock] of products) {
    const id = await asAdmin("rpc/create_product", {
      target_business_id: businessId,
      target_internal_code: code,
      target_name: name,
      target_purchase_price: 1000,
      target_sale_price: price,
      target_unit_code: "unidad",
      target_branch_id: branch?.id,
      target_initial_stock: stock,
    });
    ids.push(String(id));
  }
  // The biscuits sold out: still on the shelf of the storefront, with nothing to order.
  await asAdmin("rpc/adjust_inventory", {
    target_business_id: businessId,
    target_branch_id: branch?.id,
    target_product_id: ids[2],
    target_delta: -2,
    target_type: "loss",
    target_reason: "Vencidas",
    target_operation_id: crypto.randomUUID(),
  });
  await mkdir(screenshotDir, { recursive: true });
});

afterEach(async () => {
  await Promise.all(open.splice(0).map((context) => context.close()));
});

afterAll(async () => {
  await server?.stop();
});

async function browser(width: number, height = 800): Promise<Page> {
  const session = await openBrowser(await server.newProfile(), { width, height });
  open.push(session.context);
  return session.page;
}

async function signedIn(): Promise<Page> {
  const page = await browser(1280);
  await signIn(page, server.url, admin);
  return page;
}

function product(page: Page, name: string) {
  return page.getByRole("article", { name });
}

/** Fills the storefront's form and sends it; the cart must already hold the products. */
async function sendOrder(page: Page, name: string, phone: string) {
  await page.getByLabel("Nombre").fill(name);
  await page.getByLabel("Teléfono").fill(phone);
  await page.getByRole("button", { name: /^Enviar pedido/ }).click();
}

/** Some text of the page or of a part of it shows. */
async function sees(scope: Page | Locator, text: string) {
  await scope.getByText(text).first().waitFor();
}

function orderCard(page: Page, reference: string) {
  return page.getByRole("article", { name: reference });
}

describe("online orders", () => {
  it("a phone orders without an account; the open orders screen announces, accepts and sells it", async () => {
    const shop = await signedIn();
    await shop.goto(`${server.url}/pedidos-online`);
    await shop.getByRole("heading", { name: "Pedidos de la tienda", level: 1 }).waitFor();
    await sees(shop, "Aún no hay pedidos online");
    await shop.getByText("URL pública", { exact: true }).waitFor();
    await shop.getByRole("button", { name: "Ver tienda" }).waitFor();
    await shop.getByRole("button", { name: "Silenciar avisos de pedidos" }).waitFor();

    const phone = await browser(390, 844);
    await phone.goto(`${server.url}/tienda/${slug}`);
    await phone.getByRole("heading", { name: "Almacén Ñuñoa" }).waitFor();
    await sees(phone, "Agrega productos para comenzar.");
    await fitsWidth(phone);
    // Stock bounds the cart: three coffees at most; an empty shelf never enters it.
    for (let i = 0; i < 4; i++) {
      await product(phone, "Café de grano").getByRole("button", { name: "Agregar" }).click();
    }
    expect(await phone.getByLabel("Cantidad de Café de grano").textContent()).toBe("3");
    await product(phone, "Galletas").getByRole("button", { name: "Agregar" }).click();
    await expect(phone.getByLabel("Cantidad de Galletas").count()).resolves.toBe(0);
    await phone.getByRole("button", { name: "Quitar uno de Café de grano" }).click();
    await phone.getByPlaceholder("Buscar productos").fill("té");
    await expect(product(phone, "Café de grano").count()).resolves.toBe(0);
    await product(phone, "Té verde").getByRole("button", { name: "Agregar" }).click();
    await phone.getByPlaceholder("Buscar productos").fill("");
    await phone.getByRole("button", { name: "Enviar pedido · $12.480" }).waitFor();
    // A one-letter name is stopped by the form and nothing is sent.
    await sendOrder(phone, "A", "+56 9 8765 4321");
    expect(
      await phone
        .getByLabel("Nombre")
        .evaluate((input) => (input as HTMLInputElement).validity.valid),
    ).toBe(false);
    await shot(phone, "storefront-cart-390");
    await sendOrder(phone, "Ana Pérez", "+56 9 8765 4321");
    await phone.getByRole("heading", { name: "Pedido recibido" }).waitFor();
    await sees(phone, "WEB-00001");
    await sees(phone, "Total $12.480");
    await shot(phone, "storefront-received-390");
    await phone.getByRole("button", { name: "Volver a la tienda" }).click();
    await sees(phone, "Agrega productos para comenzar.");

    // Within one polling period the open screen hears of it: badge, notice and the card itself.
    const notice = shop.getByRole("status").filter({ hasText: "Nuevo pedido online" });
    await notice.waitFor({ timeout: 35_000 });
    await shop.locator(".menu-badge").filter({ hasText: "1" }).waitFor();
    const card = orderCard(shop, "WEB-00001");
    await card.waitFor();
    await sees(card, "Retiro por coordinar");
    await sees(card, "2 × Café de grano");
    await sees(card, "Pendiente");
    await shot(shop, "online-orders-notice-1280");
    await notice.getByRole("button", { name: "Cerrar aviso" }).click();
    await notice.waitFor({ state: "detached" });

    await card.getByRole("button", { name: "Aceptar pedido" }).click();
    await sees(card, "Aceptado");
    await card.getByRole("button", { name: "Registrar venta" }).click();
    const dialog = shop.getByRole("dialog", { name: "WEB-00001" });
    expect(await dialog.getByLabel("Medio de pago").inputValue()).toBe("cash");
    expect(await dialog.getByLabel("Dinero recibido (solo efectivo)").inputValue()).toBe("12480");
    await dialog.getByLabel("Dinero recibido (solo efectivo)").fill("15000");
    await dialog.getByRole("button", { name: "Confirmar venta" }).click();
    await dialog.waitFor({ state: "detached" });
    await says(shop, "Venta N° 1 registrada. Vuelto: $2.520.");
    await sees(card, "Completado");
    await card.getByRole("link", { name: "Comprobante N° 1" }).click();
    await shop.waitForURL(/\/ventas\/[0-9a-f-]{36}\/comprobante$/);
  });

  it("a rejected order, and the storefront of an unknown address", async () => {
    const phone = await browser(390, 844);
    await phone.goto(`${server.url}/tienda/${slug}`);
    await product(phone, "Té verde").getByRole("button", { name: "Agregar" }).click();
    await phone.getByLabel("Dirección o retiro").fill("Av. Grecia 1234");
    await sendOrder(phone, "Beto", "987654");
    await phone.getByRole("heading", { name: "Pedido recibido" }).waitFor();

    const shop = await signedIn();
    await shop.goto(`${server.url}/pedidos-online`);
    const card = orderCard(shop, "WEB-00002");
    await sees(card, "Av. Grecia 1234");
    await card.getByRole("button", { name: "Rechazar" }).click();
    await sees(card, "Rechazado");
    await expect(card.getByRole("button", { name: "Aceptar pedido" }).count()).resolves.toBe(0);

    await phone.goto(`${server.url}/tienda/no-existe`);
    await phone.getByRole("heading", { name: "Esta tienda no está disponible." }).waitFor();

    // The shop renames its storefront's address and later closes it.
    await shop.goto(`${server.url}/configuracion`);
    const settings = shop.getByRole("region", { name: "Tienda en línea" });
    await settings.getByLabel("Dirección de la tienda (/tienda/…)").fill("almacen-nunoa");
    await settings.getByRole("button", { name: "Guardar tienda" }).click();
    await says(shop, "Tienda en línea guardada.");
    await phone.goto(`${server.url}/tienda/almacen-nunoa`);
    await phone.getByRole("heading", { name: "Almacén Ñuñoa" }).waitFor();
    await settings.getByText("Tienda abierta al público").click();
    expect(
      await settings.getByRole("switch", { name: "Tienda abierta al público" }).isChecked(),
    ).toBe(false);
    await settings.getByRole("button", { name: "Guardar tienda" }).click();
    await says(shop, "Tienda en línea guardada.");
    await phone.reload();
    await phone.getByRole("heading", { name: "Esta tienda no está disponible." }).waitFor();
  });
});
