// Journeys through lists that grow with the years, against a real server: the sales history a page at
// a time ("Cargar más") and its search by number and by day, and the point of sale finding a scanned
// product it did not load (created after the screen opened) and selling it.
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { openBrowser, startServer, type Seeding, type TestServer } from "./harness.ts";
import { fitsWidth, says, shot, signIn } from "./steps.ts";

let server: TestServer;
let seed: Seeding;
let businessId = "";
let branchId = "";
let coffeeId = "";
const open: BrowserContext[] = [];
const admin = { email: "rosa@historial.test", name: "Rosa Díaz", password: "clave-rosa-2026" };
/** 57 sales: more than one page (50) of the history. */
const salesMade = 57;

async function product(code: string, name: string, barcode: string, stock: number) {
  return (await seed.rpc("create_product", {
    target_business_id: businessId,
    target_category_id: null,
    target_internal_code: code,
    target_barcode: barcode,
    target_name: name,
    target_brand: "",
    target_description: "",
    target_purchase_price: 600,
    target_sale_price: 1000,
    target_minimum_stock: 0,
    target_unit_code: "unidad",
    target_branch_id: branchId,
    target_initial_stock: stock,
  })) as string;
}

beforeAll(async () => {
  server = await startServer();
  await server.addUser(admin.email, admin.name, admin.password);
  businessId = await server.addBusiness("Almacén Historia", "Almacén Historia SpA", admin.email);
  seed = await server.seedAs(admin);
  const [branch] = await seed.select("branches", `select=id&business_id=eq.${businessId}`);
  branchId = branch?.id ?? "";
  coffeeId = await product("CAF-1", "Café molido", "", 500);
  // The oldest sale was made on 2026-03-02 (a queued offline sale); the rest today.
  for (let i = 0; i < salesMade; i += 1) {
    await seed.rpc("create_sale_v2", {
      target_business_id: businessId,
      target_branch_id: branchId,
      target_customer_id: null,
      target_items: [
        { product_id: coffeeId, quantity: 1, ...(i === 0 ? { unit_price: 1000 } : {}) },
      ],
      target_discount_amount: 0,
      target_payments: [{ method: "debit_card", amount: 1000, tendered: 0 }],
      target_notes: "",
      target_operation_id: crypto.randomUUID(),
      ...(i === 0 ? { target_sold_at: "2026-03-02T15:00:00.000Z" } : {}),
    });
  }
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

async function numbersShown(page: Page) {
  return page
    .locator("tbody tr td.stack-title")
    .evaluateAll((cells) => cells.map((cell) => Number(cell.textContent?.replace("#", ""))));
}

describe("sales history", () => {
  it("shows the newest page, loads the older ones on request and finds a sale by number or day", async () => {
    const page = await signedIn();
    await page.goto(`${server.url}/ventas/historial`);
    await page.getByRole("heading", { name: "Historial de ventas", level: 1 }).waitFor();
    const rows = page.locator("tbody tr");
    await rows.nth(49).waitFor();
    const first = await numbersShown(page);
    expect(first).toEqual(Array.from({ length: 50 }, (_, i) => salesMade - i));

    await page.getByRole("button", { name: "Cargar más" }).click();
    await rows.nth(salesMade - 1).waitFor();
    const all = await numbersShown(page);
    // The older page continues without repeats or gaps; the sale made on 2 March is the oldest.
    expect(all).toEqual([...first, ...Array.from({ length: 6 }, (_, i) => 7 - i), 1]);
    expect(await page.getByRole("button", { name: "Cargar más" }).count()).toBe(0);

    await page.getByLabel("Buscar por número de venta").fill("#12");
    await page.locator("tbody tr").filter({ hasText: "#12" }).waitFor();
    await expect.poll(() => numbersShown(page)).toEqual([12]);
    await page.getByLabel("Buscar por número de venta").fill("999");
    await page.getByText("Ninguna venta coincide con la búsqueda.").waitFor();
    await page.getByLabel("Buscar por número de venta").fill("");
    await page.getByLabel("Fecha").fill("2026-03-02");
    await expect.poll(() => numbersShown(page)).toEqual([1]);
    expect(await page.getByRole("button", { name: "Cargar más" }).count()).toBe(0);
    await shot(page, "history-search-1280");
  });

  it("fits a phone and keeps the button under the list", async () => {
    const page = await signedIn(390);
    await page.goto(`${server.url}/ventas/historial`);
    await page.locator("tbody tr").nth(49).waitFor();
    const more = page.getByRole("button", { name: "Cargar más" });
    await more.scrollIntoViewIfNeeded();
    await fitsWidth(page, page.locator("table"));
    await shot(page, "history-390");
    await more.click();
    await page
      .locator("tbody tr")
      .nth(salesMade - 1)
      .waitFor();
  });
});

describe("point of sale", () => {
  it("finds and sells a scanned product created after the screen loaded its list", async () => {
    const page = await signedIn();
    await page.goto(`${server.url}/ventas`);
    await page.locator(".product-tile", { hasText: "Café molido" }).waitFor();
    // Created elsewhere while this screen is open: not among what it loaded.
    await product("MIEL-9", "Miel de ulmo", "7809999000019", 3);
    expect(await page.locator(".product-tile", { hasText: "Miel de ulmo" }).count()).toBe(0);

    await page.getByRole("button", { name: "Escanear producto" }).click();
    const scanner = page.getByRole("dialog", { name: "Escanear código" });
    await scanner.getByLabel("Escribir código").fill("7809999000019");
    await scanner.getByLabel("Escribir código").press("Enter");
    await says(page, "Miel de ulmo agregado a la venta.");
    const cart = page.getByRole("complementary", { name: "Venta actual" });
    await cart.locator(".cart-line", { hasText: "Miel de ulmo" }).waitFor();
    // Its own code, in another case, also finds it (now from the list, which holds it).
    await page.getByRole("button", { name: "Escanear producto" }).click();
    await scanner.getByLabel("Escribir código").fill("miel-9");
    await scanner.getByLabel("Escribir código").press("Enter");
    await cart.locator(".cart-line-quantity", { hasText: "2" }).waitFor();

    await cart.getByRole("button", { name: "Cobrar $2.000" }).click();
    await says(page, /Venta N° \d+ completada\./);
    await page.locator(".product-tile", { hasText: "Miel de ulmo" }).getByText("stock 1").waitFor();
  });
});
