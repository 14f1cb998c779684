// The owner's audit log against a real server: a sale cancelled and a price changed through their
// screens, then both read in "Auditoría" with who did them and their before → after.
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { openBrowser, startServer, type Seeding, type TestServer } from "./harness.ts";
import { says, shot, signIn } from "./steps.ts";

let server: TestServer;
let seed: Seeding;
let businessId = "";
let saleNumber = 0;
const open: BrowserContext[] = [];
const admin = { email: "rosa@auditoria.test", name: "Rosa Díaz", password: "clave-rosa-2026" };
const cashier = { email: "tomas@auditoria.test", name: "Tomás Soto", password: "clave-tomas-2026" };

beforeAll(async () => {
  server = await startServer();
  await server.addUser(admin.email, admin.name, admin.password);
  await server.addUser(cashier.email, cashier.name, cashier.password);
  businessId = await server.addBusiness("Almacén Auditado", "Almacén Auditado SpA", admin.email);
  await server.addMember(businessId, cashier.email, "cashier");
  seed = await server.seedAs(admin);
  const [branch] = await seed.select("branches", `select=id&business_id=eq.${businessId}`);
  const productId = (await seed.rpc("create_product", {
    target_business_id: businessId,
    target_category_id: null,
    target_internal_code: "PAN-1",
    target_barcode: "",
    target_name: "Pan Amasado",
    target_brand: "",
    target_description: "",
    target_purchase_price: 600,
    target_sale_price: 1000,
    target_minimum_stock: 0,
    target_unit_code: "unidad",
    target_branch_id: branch?.id,
    target_initial_stock: 20,
  })) as string;
  const [sale] = (await seed.rpc("create_sale_v2", {
    target_business_id: businessId,
    target_branch_id: branch?.id,
    target_customer_id: null,
    target_items: [{ product_id: productId, quantity: 2 }],
    target_discount_amount: 0,
    target_payments: [{ method: "debit_card", amount: 2000, tendered: 0 }],
    target_notes: "",
    target_operation_id: crypto.randomUUID(),
  })) as { sale_number: number }[];
  saleNumber = sale?.sale_number ?? 0;
});

afterEach(async () => {
  await Promise.all(open.splice(0).map((context) => context.close()));
});

afterAll(async () => {
  await server?.stop();
});

async function signedIn(user: { email: string; password: string }) {
  const session = await openBrowser(await server.newProfile(), { width: 1280, height: 800 });
  open.push(session.context);
  await signIn(session.page, server.url, user);
  return session.page;
}

async function visit(page: Page, path: string, heading: string) {
  await page.goto(`${server.url}${path}`);
  await page.getByRole("heading", { name: heading, level: 1 }).waitFor();
}

function eventRow(page: Page, action: string) {
  return page.locator("tbody tr").filter({ has: page.getByRole("cell", { name: action }) });
}

describe("the audit log", () => {
  it("shows a cancelled sale and a changed price with their before and after", async () => {
    const page = await signedIn(admin);

    await visit(page, "/ventas/historial", "Historial de ventas");
    const sale = page
      .locator("tbody tr")
      .filter({ has: page.getByRole("cell", { name: `#${saleNumber}`, exact: true }) });
    await sale.getByRole("button", { name: "Anular venta" }).click();
    const dialog = page.getByRole("dialog", { name: `Venta N° ${saleNumber}` });
    await dialog.getByLabel("Motivo").fill("Cobro duplicado");
    await dialog.getByRole("button", { name: "Confirmar anulación" }).click();
    await says(page, "Venta anulada y stock reintegrado correctamente.");

    await visit(page, "/productos", "Productos");
    const pan = page
      .getByRole("row")
      .filter({ has: page.getByRole("cell", { name: "Pan Amasado", exact: true }) });
    await pan.getByRole("button", { name: "Editar" }).click();
    const form = page.getByRole("dialog", { name: "Información del producto" });
    await form.getByLabel("Precio de venta").fill("1290");
    await form.getByRole("button", { name: "Guardar cambios" }).click();
    await says(page, "Producto actualizado correctamente.");

    // The menu leads there.
    await page.getByRole("link", { name: "Auditoría" }).click();
    await page.getByRole("heading", { name: "Auditoría", level: 1 }).waitFor();

    const price = eventRow(page, "Cambio de precio");
    await price.getByRole("link", { name: "Pan Amasado" }).waitFor();
    await price.getByText("Rosa Díaz").waitFor();
    await price.getByRole("button", { name: "Ver detalle" }).click();
    const priceDetail = page.getByLabel("Detalle de Cambio de precio");
    await priceDetail.getByText("Precio de venta").waitFor();
    await priceDetail.getByText("$1.000 → $1.290").waitFor();

    const cancelled = eventRow(page, "Venta anulada");
    await cancelled.getByRole("link", { name: `Venta N° ${saleNumber}` }).waitFor();
    await cancelled.getByRole("button", { name: "Ver detalle" }).click();
    const saleDetail = page.getByLabel("Detalle de Venta anulada");
    await saleDetail.getByText("Completada → Anulada").waitFor();
    await saleDetail.getByText("Motivo: Cobro duplicado").waitFor();
    await shot(page, "audit-log");

    // Filtering by action leaves the one event; the subject leads to the sale's receipt.
    await page.getByLabel("Acción").selectOption({ label: "Venta anulada" });
    await expect
      .poll(() => page.locator("tbody tr").filter({ hasText: "Cambio de precio" }).count())
      .toBe(0);
    await cancelled.getByRole("link", { name: `Venta N° ${saleNumber}` }).click();
    await page.waitForURL(/\/ventas\/[^/]+\/comprobante$/);
  });

  it("is not in a cashier's menu, and its address shows the restriction", async () => {
    const page = await signedIn(cashier);
    await page.getByRole("link", { name: "Punto de venta" }).waitFor();
    expect(await page.getByRole("link", { name: "Auditoría" }).count()).toBe(0);
    await visit(page, "/auditoria", "Acceso restringido");
  });
});
