// A purchase order from creation to its last reception, against a real server: the order, a partial
// reception that raises the branch's stock, and the rest that completes it.
import { mkdir } from "node:fs/promises";
import type { BrowserContext, Locator, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { localDate } from "../shared/dates.ts";
import { openBrowser, screenshotDir, startServer, type TestServer } from "./harness.ts";
import { fitsWidth, says, shot, signIn, watchRequests } from "./steps.ts";

let server: TestServer;
let businessId = "";
let seedRpc: (name: string, args: Record<string, unknown>) => Promise<unknown> = async () => null;
let saltId = "";
const open: BrowserContext[] = [];

const admin = { email: "rosa@almacen.test", name: "Rosa Díaz", password: "clave-rosa-2026" };

beforeAll(async () => {
  server = await startServer();
  await server.addUser(admin.email, admin.name, admin.password);
  businessId = await server.addBusiness("Almacén Rosa", "Almacén Rosa SpA", admin.email);
  const seed = await server.seedAs(admin);
  await seed.insert("suppliers", { business_id: businessId, legal_name: "Distribuidora Sur" });
  await seed.insert("suppliers", {
    business_id: businessId,
    legal_name: "Proveedor retirado",
    is_active: false,
  });
  const [branch] = await seed.select("branches", `select=id&business_id=eq.${businessId}`);
  const product = (name: string, code: string, price: number, stock: number) =>
    seed.rpc("create_product", {
      target_business_id: businessId,
      target_category_id: null,
      target_internal_code: code,
      target_barcode: "",
      target_name: name,
      target_brand: "",
      target_description: "",
      target_purchase_price: price,
      target_sale_price: price * 2,
      target_minimum_stock: 0,
      target_unit_code: "unidad",
      target_branch_id: branch?.id,
      target_initial_stock: stock,
    });
  await product("Harina 25 kg", "HAR-1", 350, 4);
  await product("Azúcar 1 kg", "AZU-1", 900, 0);
  saltId = String(await product("Sal 1 kg", "SAL-1", 400, 0));
  const retired = await product("Levadura", "LEV-1", 200, 0);
  seedRpc = (name, args) => seed.rpc(name, args);
  await seedRpc("set_product_active", {
    target_business_id: businessId,
    target_product_id: retired,
    target_is_active: false,
  });
  await mkdir(screenshotDir, { recursive: true });
});

afterEach(async () => {
  await Promise.all(open.splice(0).map((context) => context.close()));
});

afterAll(async () => {
  await server?.stop();
});

async function signedIn(width = 1280) {
  const session = await openBrowser(await server.newProfile(), { width, height: 800 });
  open.push(session.context);
  const { page } = session;
  await signIn(page, server.url, admin);
  return page;
}

async function visit(page: Page, path: string, heading: string) {
  await page.goto(`${server.url}${path}`);
  await page.getByRole("heading", { name: heading, level: 1 }).waitFor();
}

async function cells(row: Locator) {
  return (await row.getByRole("cell").allTextContents()).map((text) => text.trim());
}

const orderRow = (page: Page, number: number) =>
  page.locator("tbody tr").filter({ hasText: `N° ${number}` });

describe("purchases", () => {
  it("orders two products with additional costs, receives part of it, then the rest", async () => {
    const page = await signedIn();
    await visit(page, "/compras", "Compras");
    await page.getByText("No hay órdenes registradas.").waitFor();

    await page.getByRole("button", { name: "Nueva orden" }).click();
    const form = page.getByRole("dialog", { name: "Orden de compra" });
    expect(await form.getByLabel("Fecha", { exact: true }).inputValue()).toBe(localDate());
    expect(await form.getByLabel("Proveedor").locator("option").allTextContents()).toEqual([
      "Selecciona",
      "Distribuidora Sur",
    ]);
    // Only one line: nothing to remove.
    expect(await form.getByRole("button", { name: /Quitar línea/ }).count()).toBe(0);

    // Without a supplier the form is not sent.
    const creations = watchRequests(page, "/rpc/create_purchase_order");
    await form.getByLabel("Producto").selectOption({ label: "Harina 25 kg" });
    expect(await form.getByLabel("Costo unitario").inputValue()).toBe("350");
    await form.getByRole("button", { name: "Crear orden" }).click();
    expect(
      await form.getByLabel("Proveedor").evaluate((e) => (e as HTMLSelectElement).validity.valid),
    ).toBe(false);
    expect(creations).toHaveLength(0);

    await form.getByLabel("Proveedor").selectOption({ label: "Distribuidora Sur" });
    await form.getByLabel("Cantidad").fill("10");
    await form.getByRole("button", { name: "Agregar producto" }).click();
    await form.getByLabel("Producto").nth(1).selectOption({ label: "Azúcar 1 kg" });
    expect(await form.getByLabel("Costo unitario").nth(1).inputValue()).toBe("900");
    await form.getByLabel("Cantidad").nth(1).fill("5");
    await form.getByLabel("Costos adicionales").fill("2000");
    await form.getByLabel("Notas").fill("Flete incluido");
    await shot(page, "purchase-order-form-1280");
    await form.getByRole("button", { name: "Crear orden" }).click();
    await says(page, "Orden de compra creada.");
    expect(await form.count()).toBe(0);
    // 10 × $350 + 5 × $900 + $2.000
    expect(await cells(orderRow(page, 1))).toEqual([
      expect.stringContaining("N° 1"),
      "Distribuidora Sur",
      localDate().split("-").reverse().join("-"),
      "Pendiente",
      "$10.000",
      "Recibir Anular",
    ]);

    // Part of it arrives: 4 sacks of flour, no sugar yet.
    await orderRow(page, 1)
      .getByRole("button", { name: /Recibir/ })
      .click();
    const reception = page.getByRole("dialog", { name: "Orden N° 1" });
    const flour = reception.getByLabel("Cantidad a recibir de Harina 25 kg");
    const sugar = reception.getByLabel("Cantidad a recibir de Azúcar 1 kg");
    expect([await flour.inputValue(), await sugar.inputValue()]).toEqual(["10", "5"]);
    const receptions = watchRequests(page, "/rpc/receive_purchase_order");
    await flour.fill("11");
    await reception.getByRole("button", { name: "Confirmar recepción" }).click();
    expect(receptions).toHaveLength(0);
    await flour.fill("4");
    await sugar.fill("0");
    await reception.getByRole("button", { name: "Confirmar recepción" }).click();
    await says(page, "Mercadería recibida e inventario actualizado.");
    expect(receptions[0]?.postDataJSON()).toMatchObject({
      target_items: [{ quantity: 4 }],
    });
    await orderRow(page, 1).getByText("Parcial").waitFor();
    await shot(page, "purchases-partial-1280");

    await visit(page, "/inventario", "Inventario");
    const stock = page
      .locator("section", { hasText: "Existencias actuales" })
      .locator("tbody tr")
      .filter({ hasText: "Harina 25 kg" });
    await stock.waitFor();
    expect((await cells(stock))[2]).toBe("8 unidad");

    // The rest arrives: the dialog proposes only what is missing.
    await visit(page, "/compras", "Compras");
    await orderRow(page, 1)
      .getByRole("button", { name: /Recibir/ })
      .click();
    const rest = page.getByRole("dialog", { name: "Orden N° 1" });
    await rest.getByText("Pedido 10 · recibido 4").waitFor();
    expect(await rest.getByLabel("Cantidad a recibir de Harina 25 kg").inputValue()).toBe("6");
    expect(await rest.getByLabel("Cantidad a recibir de Azúcar 1 kg").inputValue()).toBe("5");
    await rest.getByRole("button", { name: "Confirmar recepción" }).click();
    await says(page, "Mercadería recibida e inventario actualizado.");
    await orderRow(page, 1).getByText("Completada").waitFor();
    expect(
      await orderRow(page, 1)
        .getByRole("button", { name: /Recibir/ })
        .count(),
    ).toBe(0);
    const figures = await page.locator(".summary-card-figure").allTextContents();
    expect(figures).toEqual(["0", "1", "$10.000"]);
  });

  it("offers active products, names a refused line, sends no empty reception and cancels an order", async () => {
    const page = await signedIn();
    await visit(page, "/compras", "Compras");
    await orderRow(page, 1).waitFor();
    await page.getByRole("button", { name: "Nueva orden" }).click();
    const form = page.getByRole("dialog", { name: "Orden de compra" });
    expect(await form.getByLabel("Producto").locator("option").allTextContents()).toEqual([
      "Selecciona",
      "Azúcar 1 kg",
      "Harina 25 kg",
      "Sal 1 kg",
    ]);
    await form.getByLabel("Proveedor").selectOption({ label: "Distribuidora Sur" });
    await form.getByLabel("Producto").selectOption({ label: "Harina 25 kg" });
    await form.getByRole("button", { name: "Agregar producto" }).click();
    await form.getByLabel("Producto").nth(1).selectOption({ label: "Sal 1 kg" });
    // Someone retires the salt while the form is open: the refusal names its line.
    await seedRpc("set_product_active", {
      target_business_id: businessId,
      target_product_id: saltId,
      target_is_active: false,
    });
    await form.getByRole("button", { name: "Crear orden" }).click();
    await says(
      page,
      "No fue posible crear la orden: la línea 2 (Sal 1 kg) tiene un producto inactivo o que ya no existe.",
    );
    await form.getByRole("button", { name: "Quitar línea 2" }).click();
    await form.getByRole("button", { name: "Crear orden" }).click();
    await says(page, "Orden de compra creada.");

    // All zeros is no reception: nothing is sent and the dialog says so.
    await orderRow(page, 2)
      .getByRole("button", { name: /Recibir/ })
      .click();
    const reception = page.getByRole("dialog", { name: "Orden N° 2" });
    const receptions = watchRequests(page, "/rpc/receive_purchase_order");
    await reception.getByLabel("Cantidad a recibir de Harina 25 kg").fill("0");
    await reception.getByRole("button", { name: "Confirmar recepción" }).click();
    await says(reception, "No se registró nada: todas las cantidades a recibir están en 0.");
    expect(receptions).toHaveLength(0);
    await reception.getByRole("button", { name: "Cancelar" }).click();

    // The order will not come: it is cancelled after a question, and receives nothing more.
    await orderRow(page, 2).getByRole("button", { name: "Anular orden N° 2" }).click();
    const question = page.getByRole("dialog", { name: "Orden N° 2" });
    await question
      .getByText(/¿Anular la orden N° 2 de Distribuidora Sur para Casa matriz\?/)
      .waitFor();
    await question.getByRole("button", { name: "Anular orden" }).click();
    await says(page, "Orden N° 2 anulada.");
    await orderRow(page, 2).getByText("Anulada").waitFor();
    expect(await orderRow(page, 2).getByRole("button").count()).toBe(0);
  });

  it("fits a phone: the list stacks and the order form opens at the bottom", async () => {
    const page = await signedIn(390);
    await visit(page, "/compras", "Compras");
    await orderRow(page, 1).waitFor();
    await fitsWidth(page, page.locator(".card-body"));
    await shot(page, "purchases-390");
    await page.getByRole("button", { name: "Nueva orden" }).click();
    const form = page.getByRole("dialog", { name: "Orden de compra" });
    await form.getByRole("button", { name: "Agregar producto" }).click();
    await fitsWidth(page);
    await shot(page, "purchase-order-form-390");
  });
});
