// Journeys through the point of sale against a real server: selling with a split payment, the
// scanner's typed code, the offline queue through the browser's own offline mode, the receipt on
// paper, cancellation, returns, the cash register and the dashboard.
import { execFile } from "node:child_process";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { promisify } from "node:util";
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import {
  openBrowser,
  screenshotDir,
  startServer,
  type TestServer,
  type Seeding,
} from "./harness.ts";
import { fitsWidth, says, shot, signIn, watchRequests, withinWidth } from "./steps.ts";

let server: TestServer;
let businessId = "";
let branchId = "";
let bazaarId = "";
let bazaarBranchId = "";
const productIds: Record<string, string> = {};
const open: BrowserContext[] = [];

const admin = { email: "rosa@minimarket.test", name: "Rosa Díaz", password: "clave-rosa-2026" };
const cashier = {
  email: "pablo@minimarket.test",
  name: "Pablo Caja",
  password: "clave-pablo-2026",
};

let seed: Seeding;

const catalog = [
  { code: "TE-1", name: "Té verde", price: 1990, stock: 10, barcode: "7801234567890" },
  { code: "CAF-1", name: "Café molido", price: 3500, stock: 10, barcode: "" },
  { code: "GAL-1", name: "Galletas de avena", price: 1000, stock: 30, barcode: "" },
];

const laterProducts = [
  // Sold offline while its price goes up elsewhere.
  { code: "YER-1", name: "Yerba mate", price: 2000, stock: 10, barcode: "" },
  // Sold offline while another terminal sells out what is left.
  { code: "MIE-1", name: "Miel de ulmo", price: 4000, stock: 2, barcode: "" },
  // Sold by weight and returned in fractions.
  { code: "QUE-1", name: "Queso mantecoso", price: 10000, stock: 5, barcode: "", unit: "kg" },
];

type SeededProduct = (typeof catalog)[number] & { unit?: string };

async function createProduct(ofBusiness: string, inBranch: string, product: SeededProduct) {
  return (await seed.rpc("create_product", {
    target_business_id: ofBusiness,
    target_category_id: null,
    target_internal_code: product.code,
    target_barcode: product.barcode,
    target_name: product.name,
    target_brand: "",
    target_description: "",
    target_purchase_price: Math.round(product.price * 0.6),
    target_sale_price: product.price,
    target_minimum_stock: 2,
    target_unit_code: product.unit ?? "unidad",
    target_branch_id: inBranch,
    target_initial_stock: product.stock,
  })) as string;
}

/** A customer saved through the customer register's own procedure. */
async function addCustomer(ofBusiness: string, name: string, rut: string) {
  await seed.rpc("save_customer", {
    target_business_id: ofBusiness,
    target_id: null,
    target_name: name,
    target_rut: rut,
    target_phone: "",
    target_email: "",
    target_address: "",
    target_notes: "",
    target_is_active: true,
  });
}

/**
 * A cash sale recorded straight through the procedure; answers the new sale's id and number. With
 * `soldAt` it is recorded as a sale made then, the way a queued offline sale is.
 */
async function seededCashSale(code: string, quantity: number, tendered: number, soldAt?: Date) {
  const product = [...catalog, ...laterProducts].find((entry) => entry.code === code);
  const total = (product?.price ?? 0) * quantity;
  const rows = (await seed.rpc("create_sale_v2", {
    target_business_id: businessId,
    target_branch_id: branchId,
    target_customer_id: null,
    target_items: [{ product_id: productIds[code], quantity }],
    target_discount_amount: 0,
    target_payments: [{ method: "cash", amount: total, tendered }],
    target_notes: "",
    target_operation_id: crypto.randomUUID(),
    ...(soldAt ? { target_sold_at: soldAt.toISOString() } : {}),
  })) as { sale_id: string; sale_number: number }[];
  const saleId = rows[0]?.sale_id;
  const number = rows[0]?.sale_number;
  if (!saleId || number === undefined) throw new Error("the seeded sale answered no id");
  return { saleId, number };
}

/** The cash sale whose receipt is printed, cancelled afterwards. */
let printedSale = { saleId: "", number: 0 };
/** The newest sale, which the dashboard lists first. */
let newestNumber = 0;

beforeAll(async () => {
  server = await startServer();
  await server.addUser(admin.email, admin.name, admin.password);
  await server.addUser(cashier.email, cashier.name, cashier.password);
  businessId = await server.addBusiness("Minimarket Aurora", "Comercial Aurora SpA", admin.email);
  await server.addMember(businessId, cashier.email, "cashier");
  seed = await server.seedAs(admin);
  const [branch] = await seed.select("branches", `select=id&business_id=eq.${businessId}`);
  branchId = branch?.id ?? "";
  for (const product of [...catalog, ...laterProducts]) {
    productIds[product.code] = await createProduct(businessId, branchId, product);
  }
  // A second business of the same administrator, with its own customer and product.
  bazaarId = await server.addBusiness("Bazar Los Aromos", "Bazar Los Aromos SpA", admin.email);
  const [bazaarBranch] = await seed.select("branches", `select=id&business_id=eq.${bazaarId}`);
  bazaarBranchId = bazaarBranch?.id ?? "";
  await createProduct(bazaarId, bazaarBranchId, {
    code: "VEL-1",
    name: "Vela aromática",
    price: 2500,
    stock: 5,
    barcode: "",
  });
  await addCustomer(businessId, "Ana Cliente", "11.111.111-1");
  await addCustomer(bazaarId, "Beto Bazar", "");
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
  return session;
}

async function visit(page: Page, path: string, heading: string) {
  await page.goto(`${server.url}${path}`);
  await page.getByRole("heading", { name: heading, level: 1 }).waitFor();
}

function tile(page: Page, name: string) {
  return page.locator(".product-tile", { hasText: name });
}

function cart(page: Page) {
  return page.getByRole("complementary", { name: "Venta actual" });
}

function indicator(page: Page) {
  return page.locator(".status-area");
}

/** A list the interface keeps in the local store (the queue, the sales set aside). */
async function storedList(page: Page, key: string) {
  const text = await page.evaluate((name) => localStorage.getItem(name), key);
  return JSON.parse(text ?? "[]") as {
    id?: string;
    createdAt?: string;
    reason?: string;
    sale?: { id: string };
  }[];
}

function saleRow(page: Page, number: number) {
  return page
    .locator("tbody tr")
    .filter({ has: page.getByRole("cell", { name: `#${number}`, exact: true }) });
}

describe("selling at the counter", () => {
  it("charges two products with a discount split between debit and cash", async () => {
    const { page } = await signedIn(admin);
    await visit(page, "/ventas", "Punto de venta");
    await tile(page, "Té verde").click();
    await tile(page, "Té verde").click();
    await tile(page, "Café molido").click();
    const panel = cart(page);
    await panel.locator(".sale-total", { hasText: "$7.480" }).waitFor();
    await panel.getByLabel("Descuento").fill("480");
    expect(await panel.locator(".sale-totals").innerText()).toBe(
      "Subtotal\n$7.480\nDescuento\n-$480\nIVA (19%)\n$1.117,65\nTotal\n$7.000",
    );
    // The single cash line followed the total and kept what was already received.
    expect(await panel.getByLabel("Monto").inputValue()).toBe("7000");
    expect(await panel.getByLabel("Recibido").inputValue()).toBe("7480");

    await panel.getByLabel("Medio de pago").selectOption({ label: "Débito" });
    await panel.getByLabel("Monto").fill("4000");
    await panel.getByRole("button", { name: "+ Agregar" }).click();
    await panel.getByLabel("Monto").nth(1).fill("3000");
    await panel.getByLabel("Recibido").fill("5000");
    await panel.getByText("Asignado: $7.000 de $7.000").waitFor();
    expect(await panel.locator(".change-box").innerText()).toBe("Vuelto\n$2.000");
    await shot(page, "pos-1280");

    const sales = watchRequests(page, "/rpc/create_sale_v2");
    await panel.getByRole("button", { name: "Cobrar $7.000" }).click();
    await says(page, "Venta N° 1 completada. Vuelto: $2.000.");
    expect(sales[0]?.postDataJSON()).toMatchObject({
      target_business_id: businessId,
      target_branch_id: branchId,
      target_customer_id: null,
      target_items: [
        { product_id: productIds["TE-1"], quantity: 2 },
        { product_id: productIds["CAF-1"], quantity: 1 },
      ],
      target_discount_amount: 480,
      target_payments: [
        { method: "debit_card", amount: 4000, tendered: 7480 },
        { method: "cash", amount: 3000, tendered: 5000 },
      ],
      target_notes: "",
    });
    await tile(page, "Té verde").getByText("TE-1 · stock 8").waitFor();
    await panel.getByText("Selecciona productos para comenzar.").waitFor();
    expect(await panel.getByLabel("Medio de pago").count()).toBe(1);
    expect(await panel.locator(".change-box").innerText()).toBe("Vuelto\n$0");

    // A typed code in the scanner dialog, delivered trimmed; the dialog is gone before the answer.
    await page.getByRole("button", { name: "Escanear producto" }).click();
    const scanner = page.getByRole("dialog", { name: "Escanear código" });
    await says(
      scanner,
      "Este equipo no permite escanear con cámara. Puedes escribir el código abajo.",
    );
    expect(
      await scanner
        .getByLabel("Escribir código")
        .evaluate((field) => field === document.activeElement),
    ).toBe(true);
    await scanner.getByLabel("Escribir código").fill("  7801234567890 ");
    await shot(page, "scanner-1280");
    await scanner.getByRole("button", { name: "Buscar producto" }).click();
    await says(page, "Té verde agregado a la venta.");
    expect(await scanner.count()).toBe(0);
    await panel.locator(".cart-line", { hasText: "Té verde" }).waitFor();
    await page.getByRole("button", { name: "Escanear producto" }).click();
    await scanner.getByLabel("Escribir código").fill("999");
    await scanner.getByLabel("Escribir código").press("Enter");
    await says(page, "No encontramos un producto con el código 999.");
    expect(await page.getByPlaceholder("Buscar producto o código").inputValue()).toBe("999");

    await page.getByRole("link", { name: "Historial de ventas" }).click();
    await page.getByRole("heading", { name: "Historial de ventas", level: 1 }).waitFor();
    expect(await page.getByRole("button", { name: "Escanear producto" }).count()).toBe(0);
  });

  it("refuses a cashier's discount above a tenth of the subtotal and keeps the sale", async () => {
    const { page } = await signedIn(cashier);
    await visit(page, "/ventas", "Punto de venta");
    await tile(page, "Café molido").click();
    const panel = cart(page);
    await panel.getByLabel("Descuento").fill("500");
    await panel.getByRole("button", { name: "Cobrar $3.000" }).click();
    await says(page, "Los descuentos mayores al 10% requieren autorización de administrador.");
    await panel.locator(".cart-line", { hasText: "Café molido" }).waitFor();
    expect(await panel.getByLabel("Descuento").inputValue()).toBe("500");
  });

  it("drops the chosen customer when the business changes, and the next sale goes through", async () => {
    const { page } = await signedIn(admin);
    await visit(page, "/ventas", "Punto de venta");
    const panel = cart(page);
    const customer = panel.getByLabel("Cliente (opcional)");
    await customer.locator("option", { hasText: "Ana Cliente" }).waitFor({ state: "attached" });
    await customer.selectOption({ label: "Ana Cliente · 11.111.111-1" });
    await tile(page, "Té verde").click();

    await page
      .getByRole("combobox", { name: "Negocio activo" })
      .selectOption({ label: "Bazar Los Aromos" });
    await tile(page, "Vela aromática").waitFor();
    // Nothing of the other business stays: its customer, its cart, its products.
    expect(await customer.inputValue()).toBe("");
    await customer.locator("option", { hasText: "Beto Bazar" }).waitFor({ state: "attached" });
    expect(await customer.locator("option").allTextContents()).toEqual([
      "Consumidor final",
      "Beto Bazar",
    ]);
    await panel.getByText("Selecciona productos para comenzar.").waitFor();
    expect(await tile(page, "Té verde").count()).toBe(0);

    const sales = watchRequests(page, "/rpc/create_sale_v2");
    await tile(page, "Vela aromática").click();
    await panel.getByRole("button", { name: "Cobrar $2.500" }).click();
    await says(page, "Venta N° 1 completada. Vuelto: $0.");
    expect(sales[0]?.postDataJSON()).toMatchObject({
      target_business_id: bazaarId,
      target_branch_id: bazaarBranchId,
      target_customer_id: null,
    });
  });

  it("keeps the sale as it is while the charge is on its way", async () => {
    const { page } = await signedIn(admin);
    await visit(page, "/ventas", "Punto de venta");
    const panel = cart(page);
    await tile(page, "Yerba mate").click();
    // The answer is held back so the seller has time to try changing the sale.
    let release: () => void = () => undefined;
    const held = new Promise<void>((resolve) => (release = resolve));
    await page.route("**/rpc/create_sale_v2", async (route) => {
      await held;
      await route.continue();
    });
    await panel.getByRole("button", { name: "Cobrar $2.000" }).click();
    await panel.getByRole("button", { name: "Procesando…" }).waitFor();
    expect(await panel.getByLabel("Descuento").isDisabled()).toBe(true);
    expect(await panel.getByLabel("Monto").isDisabled()).toBe(true);
    expect(await panel.getByRole("button", { name: /Agregar una unidad/ }).isDisabled()).toBe(true);
    expect(await tile(page, "Té verde").isDisabled()).toBe(true);
    expect(await page.getByRole("combobox", { name: "Sucursal" }).isDisabled()).toBe(true);
    release();
    await says(page, /^Venta N° \d+ completada\. Vuelto: \$0\.$/);
    await page.unroute("**/rpc/create_sale_v2");
    expect(await panel.getByLabel("Descuento").isDisabled()).toBe(false);
  });
});

describe("selling without a connection", () => {
  it("queues three sales, keeps them across a reload and sends them in order on the point of sale", async () => {
    const { context, page } = await signedIn(admin);
    await visit(page, "/ventas", "Punto de venta");
    await tile(page, "Galletas de avena").getByText("GAL-1 · stock 30").waitFor();
    await context.setOffline(true);
    await indicator(page).getByText("Trabajando con datos guardados").waitFor();
    expect(await indicator(page).innerText()).toBe("Sin conexión\nTrabajando con datos guardados");

    for (const units of [1, 2, 3]) {
      for (let click = 0; click < units; click += 1) await tile(page, "Galletas de avena").click();
      await cart(page)
        .getByRole("button", { name: `Cobrar $${units}.000` })
        .click();
      await says(page, "Venta guardada sin conexión. Se sincronizará automáticamente.");
      await cart(page).getByText("Selecciona productos para comenzar.").waitFor();
    }
    await tile(page, "Galletas de avena").getByText("GAL-1 · stock 24").waitFor();
    expect(await indicator(page).innerText()).toBe("Sin conexión\n3 ventas pendientes");
    await page.evaluate(() => window.scrollTo(0, 0));
    await shot(page, "pos-offline-1280");
    const queued = await storedList(page, "tendalia:pending-sales");
    const ids = queued.map((sale) => sale.id);
    expect(ids).toHaveLength(3);

    // Back online on another screen: nothing is sent, and the queue survives a reload.
    await page.getByRole("link", { name: "Inventario" }).click();
    // The point of sale must be gone before the connection returns, or it rightly sends the queue.
    await page.getByRole("heading", { name: "Inventario", level: 1 }).waitFor();
    await context.setOffline(false);
    await indicator(page).getByText("Sincronización pendiente").waitFor();
    const sales = watchRequests(page, "/rpc/create_sale_v2");
    await page.reload();
    await page.getByRole("heading", { name: "Inventario", level: 1 }).waitFor();
    await indicator(page).getByText("3 ventas pendientes").waitFor();
    expect(await indicator(page).innerText()).toBe("Sincronización pendiente\n3 ventas pendientes");
    expect(sales).toHaveLength(0);

    // The point of sale opens offline from its saved lists, and sends when the connection returns.
    await context.setOffline(true);
    await page.getByRole("link", { name: "Punto de venta" }).click();
    await tile(page, "Galletas de avena").getByText("GAL-1 · stock 24").waitFor();
    expect(await indicator(page).innerText()).toBe("Sin conexión\n3 ventas pendientes");
    expect(
      await cart(page).getByLabel("Cliente (opcional)").locator("option").allTextContents(),
    ).toEqual(["Consumidor final"]);
    await context.setOffline(false);
    await says(page, "3 ventas pendientes sincronizadas.");
    await indicator(page).locator(".sync-badge").waitFor({ state: "detached" });
    expect(sales.map((request) => request.postDataJSON().target_operation_id)).toEqual(ids);
    // Each one is recorded as it was charged, at the moment it was made.
    expect(sales[0]?.postDataJSON()).toMatchObject({
      target_sold_at: queued[0]?.createdAt,
      target_items: [{ product_id: productIds["GAL-1"], quantity: 1, unit_price: 1000 }],
    });
    await tile(page, "Galletas de avena").getByText("GAL-1 · stock 24").waitFor();

    // Newest first: the three queued sales got consecutive numbers in the order they were made.
    await visit(page, "/ventas/historial", "Historial de ventas");
    const rows = page.locator("tbody tr");
    await rows.nth(2).waitFor();
    const newest = (
      await rows.evaluateAll((all) => all.map((row) => (row as HTMLElement).innerText))
    )
      .slice(0, 3)
      .map((text) => text.split("\t"));
    expect(newest.map((cells) => cells[2])).toEqual(["$3.000", "$2.000", "$1.000"]);
    const numbers = newest.map((cells) => Number(cells[0]?.replace("#", "")));
    const oldest = numbers[2] ?? 0;
    expect(numbers).toEqual([oldest + 2, oldest + 1, oldest]);
  });

  it("shows the branch's queued sales at the top of the history until they are sent", async () => {
    const { context, page } = await signedIn(admin);
    await visit(page, "/ventas", "Punto de venta");
    await tile(page, "Galletas de avena").waitFor();
    // The history open in a second tab beside the point of sale.
    const history = await context.newPage();
    await visit(history, "/ventas/historial", "Historial de ventas");
    const registered = history.locator(".card", { hasText: "Ventas registradas" });
    await registered.locator("tbody tr").first().waitFor();
    const pending = history.locator(".pending-sales");
    expect(await pending.count()).toBe(0);

    await context.setOffline(true);
    await indicator(page).getByText("Sin conexión").waitFor();
    await tile(page, "Galletas de avena").click();
    await tile(page, "Galletas de avena").click();
    await cart(page).getByRole("button", { name: "Cobrar $2.000" }).click();
    await says(page, "Venta guardada sin conexión. Se sincronizará automáticamente.");
    const [queued] = await storedList(page, "tendalia:pending-sales");

    // Shown as it was charged, without a number and with nothing that needs the server.
    const pendingRows = pending.locator("tbody tr");
    await pendingRows.first().waitFor();
    expect((await pending.locator(".card-title").innerText()).trim()).toBe(
      "Sincronización pendiente",
    );
    await pending
      .getByText(
        "1 venta pendiente. Se sincronizará automáticamente al abrir el punto de venta con conexión.",
      )
      .waitFor();
    const cells = (await pendingRows.innerText()).split("\t");
    expect(cells).toHaveLength(6);
    expect([cells[0], ...cells.slice(2)]).toEqual([
      "Sin número",
      "1 producto",
      "$2.000",
      "Efectivo",
      "Pendiente",
    ]);
    expect(cells[1]).toBe(
      await history.evaluate((at) => new Date(at).toLocaleString("es-CL"), queued?.createdAt ?? ""),
    );
    expect(await pending.getByRole("button").count()).toBe(0);
    await shot(history, "history-pending-1280");
    // A phone-sized window stacks its rows like the recorded ones, with nothing to scroll sideways.
    await history.setViewportSize({ width: 390, height: 844 });
    await history.locator(".sidebar").waitFor({ state: "hidden" });
    await fitsWidth(history, pending.locator(".card-body"));
    expect(await pendingRows.locator("td", { hasText: "$2.000" }).getAttribute("data-label")).toBe(
      "Total",
    );
    await shot(history, "history-pending-390");
    await history.setViewportSize({ width: 1280, height: 800 });

    // Opened afresh in the same tab, without a connection, it shows them too.
    await page.getByRole("link", { name: "Historial de ventas" }).click();
    await page.getByRole("heading", { name: "Historial de ventas", level: 1 }).waitFor();
    await page.locator(".pending-sales tbody tr", { hasText: "$2.000" }).waitFor();
    await page.getByRole("link", { name: "Punto de venta" }).click();
    await tile(page, "Galletas de avena").waitFor();

    // Sent by the point of sale: the block goes and the sale is listed with its number.
    await context.setOffline(false);
    await says(page, "1 venta pendiente sincronizada.");
    await pending.waitFor({ state: "detached" });
    const newest = registered.locator("tbody tr").first();
    await newest.getByText("$2.000").waitFor();
    expect((await newest.innerText()).split("\t")[0]).toMatch(/^#\d+$/);
    await history.close();
  });

  it("records offline sales at the prices charged after the price and the stock changed", async () => {
    const { context, page } = await signedIn(admin);
    await visit(page, "/ventas", "Punto de venta");
    await tile(page, "Miel de ulmo").getByText("MIE-1 · stock 2").waitFor();
    await context.setOffline(true);
    await indicator(page).getByText("Sin conexión").waitFor();
    const charge = async (clicks: Record<string, number>, total: string) => {
      for (const [name, count] of Object.entries(clicks)) {
        for (let click = 0; click < count; click += 1) await tile(page, name).click();
      }
      await cart(page)
        .getByRole("button", { name: `Cobrar ${total}` })
        .click();
      await says(page, "Venta guardada sin conexión. Se sincronizará automáticamente.");
    };
    await charge({ "Yerba mate": 1 }, "$2.000");
    await charge({ "Miel de ulmo": 2 }, "$8.000");
    await charge({ "Yerba mate": 2 }, "$4.000");
    const queued = await storedList(page, "tendalia:pending-sales");
    expect(queued).toHaveLength(3);

    // Meanwhile the price of one goes up, and another terminal sells what was left of the other.
    await seed.rpc("update_product", {
      target_business_id: businessId,
      target_product_id: productIds["YER-1"],
      target_category_id: null,
      target_internal_code: "YER-1",
      target_barcode: "",
      target_name: "Yerba mate",
      target_brand: "",
      target_description: "",
      target_purchase_price: 1200,
      target_sale_price: 2500,
      target_minimum_stock: 2,
      target_unit_code: "unidad",
    });
    const other = (await signedIn(cashier)).page;
    await visit(other, "/ventas", "Punto de venta");
    await tile(other, "Miel de ulmo").getByText("MIE-1 · stock 2").waitFor();
    await tile(other, "Miel de ulmo").click();
    await tile(other, "Miel de ulmo").click();
    await cart(other).getByRole("button", { name: "Cobrar $8.000" }).click();
    await says(other, /^Venta N° \d+ completada\. Vuelto: \$0\.$/);

    await context.setOffline(false);
    await says(page, "3 ventas pendientes sincronizadas.");
    expect(await storedList(page, "tendalia:review-sales")).toEqual([]);
    const recorded = (await seed.rpc("list_sales", {
      target_business_id: businessId,
      target_branch_id: branchId,
    })) as { sold_at: string; total: number | string }[];
    const madeAt = new Set(queued.map((sale) => Date.parse(sale.createdAt ?? "")));
    const replayed = recorded.filter((sale) => madeAt.has(Date.parse(sale.sold_at)));
    expect(replayed.map((sale) => Number(sale.total)).sort((a, b) => a - b)).toEqual([
      2000, 4000, 8000,
    ]);
    // The honey left twice: the stock says so, below zero, and the movements say why.
    await visit(page, "/inventario", "Inventario");
    const honey = page.locator("tbody tr", { hasText: "Miel de ulmo" }).first();
    await honey.getByText("-2 unidad").waitFor();
    await page
      .locator("tbody tr", { hasText: "Miel de ulmo" })
      .filter({ hasText: "Venta" })
      .first()
      .waitFor();
  });

  it("sets aside a record whose payments were altered, records the next one, and discards it", async () => {
    const { context, page } = await signedIn(admin);
    await visit(page, "/ventas", "Punto de venta");
    await tile(page, "Galletas de avena").waitFor();
    await context.setOffline(true);
    await indicator(page).getByText("Sin conexión").waitFor();
    for (let sale = 0; sale < 2; sale += 1) {
      await tile(page, "Galletas de avena").click();
      await cart(page).getByRole("button", { name: "Cobrar $1.000" }).click();
      await says(page, "Venta guardada sin conexión. Se sincronizará automáticamente.");
    }
    // Someone edits the stored queue: the first sale's payments no longer add up to its total.
    const queued = await storedList(page, "tendalia:pending-sales");
    const altered = queued.map((sale, index) =>
      index === 0 ? { ...sale, payments: [{ method: "cash", amount: 1, tendered: 1 }] } : sale,
    );
    await page.evaluate(
      (stored) => localStorage.setItem("tendalia:pending-sales", stored),
      JSON.stringify(altered),
    );

    await context.setOffline(false);
    await says(page, "1 venta pendiente sincronizada. 1 venta requiere revisión.");
    expect((await storedList(page, "tendalia:pending-sales")).map((sale) => sale.id)).toEqual([]);
    const aside = await storedList(page, "tendalia:review-sales");
    expect(aside.map((entry) => entry.sale?.id)).toEqual([queued[0]?.id]);
    expect(aside[0]?.reason).toContain("PAYMENT_TOTAL_MISMATCH");
    const review = page.locator(".review-card");
    await review.getByText("Los pagos no coinciden con el total.").waitFor();
    await review.getByText("Ventas que requieren revisión").waitFor();
    expect(await indicator(page).innerText()).toBe("Ventas por revisar\n1 venta requiere revisión");
    await shot(page, "pos-review-1280");
    // Phone-sized windows hide the status area; the list on the point of sale is where it shows,
    // whole and without scrolling sideways.
    await page.setViewportSize({ width: 390, height: 844 });
    await page.locator(".sidebar").waitFor({ state: "hidden" });
    await review.scrollIntoViewIfNeeded();
    await review.getByRole("button", { name: "Descartar" }).waitFor();
    await fitsWidth(page);
    await shot(page, "pos-review-390");
    await page.setViewportSize({ width: 1280, height: 800 });

    // Sent again it is refused again, for the same reason, and stays for review.
    await review.getByRole("button", { name: "Reintentar" }).click();
    // Whole, since the message before it ends in the same words.
    await says(page, /^1 venta requiere revisión\.$/);
    expect(
      (await storedList(page, "tendalia:review-sales")).map((entry) => entry.sale?.id),
    ).toEqual([queued[0]?.id]);

    // Discarding needs a note, and the connection: the server keeps who discarded what and why.
    await context.setOffline(true);
    // The page hears of the lost connection through an event: wait for it rather than race it.
    await expect
      .poll(() => review.getByRole("button", { name: "Descartar" }).isDisabled())
      .toBe(true);
    await context.setOffline(false);
    const discards = watchRequests(page, "/rpc/discard_pending_sale");
    await review.getByRole("button", { name: "Descartar" }).click();
    const dialog = page.getByRole("dialog", { name: /^Venta del / });
    await dialog.getByLabel("Nota").fill("Pagos alterados a mano; la venta real ya se cobró.");
    await dialog.getByRole("button", { name: "Descartar" }).click();
    await says(page, "Venta descartada.");
    expect(discards[0]?.postDataJSON()).toMatchObject({
      target_business_id: businessId,
      target_operation_id: queued[0]?.id,
      target_note: "Pagos alterados a mano; la venta real ya se cobró.",
      target_reason: aside[0]?.reason,
      target_record: { id: queued[0]?.id, payments: [{ method: "cash", amount: 1, tendered: 1 }] },
    });
    expect(await storedList(page, "tendalia:review-sales")).toEqual([]);
    expect(await review.count()).toBe(0);

    // A record the server did keep (its answer lost on the way back) has nothing to discard: it
    // only leaves the list, and the seller is told why.
    const kept = queued[1];
    await page.evaluate(
      (stored) => localStorage.setItem("tendalia:review-sales", stored),
      JSON.stringify([
        { sale: kept, reason: aside[0]?.reason, setAsideAt: new Date().toISOString() },
      ]),
    );
    await page.reload();
    await review.getByRole("button", { name: "Descartar" }).click();
    // Blanks between the letters do not make a note.
    await dialog.getByLabel("Nota").fill("  a b  ");
    await dialog.getByRole("button", { name: "Descartar" }).click();
    await says(dialog, "Escribe una nota de al menos 3 caracteres.");
    expect(discards).toHaveLength(1);
    await dialog.getByLabel("Nota").fill("Se cobró dos veces");
    await dialog.getByRole("button", { name: "Descartar" }).click();
    await says(page, "La venta ya estaba registrada; se quitó de la lista.");
    expect(discards[1]?.postDataJSON()).toMatchObject({ target_operation_id: kept?.id });
    expect(await storedList(page, "tendalia:review-sales")).toEqual([]);
    expect(await review.count()).toBe(0);
  });
});

describe("after the sale", () => {
  it("prints the receipt of a cash sale on A4 with only the paper", async () => {
    printedSale = await seededCashSale("CAF-1", 1, 5000);
    const { saleId, number } = printedSale;
    const { page } = await signedIn(admin);
    await visit(page, "/ventas/historial", "Historial de ventas");
    const row = saleRow(page, number);
    // No tax document for this sale: its column is empty.
    expect((await row.innerText()).split("\t").slice(2, 7)).toEqual([
      "$3.500",
      "Efectivo",
      admin.name,
      "",
      "Completada",
    ]);
    await shot(page, "history-1280");
    await row.getByRole("button", { name: "Ver comprobante" }).click();
    await page.waitForURL(`${server.url}/ventas/${saleId}/comprobante`);
    const paper = page.locator(".receipt-paper");
    await paper.getByText("Efectivo", { exact: true }).waitFor();
    expect(await paper.locator(".receipt-payments p").innerText()).toBe(
      "Efectivo: $3.500 · Recibido $5.000 · Vuelto $1.500",
    );
    expect(await paper.locator(".receipt-number").innerText()).toBe(`COMPROBANTE\nN° ${number}`);
    expect(await paper.getByText("Cliente").count()).toBe(0);
    expect(await paper.getByText(/^Descuento/).count()).toBe(0);
    await page.getByRole("button", { name: "Registrar devolución" }).waitFor();
    await shot(page, "receipt-1280");

    const pdf = await page.pdf({ preferCSSPageSize: true, printBackground: true });
    const file = join(server.dir, "comprobante.pdf");
    await writeFile(file, pdf);
    const run = promisify(execFile);
    const { stdout: info } = await run("pdfinfo", [file]);
    expect(info).toMatch(/Pages:\s+1\n/);
    expect(info).toMatch(/Page size:\s+59[45]\.\d+ x 841\.\d+ pts \(A4\)/);
    const { stdout: layout } = await run("pdftotext", ["-layout", file, "-"]);
    const text = layout.replace(/\s+/g, " ");
    for (const expected of [
      "Minimarket Aurora",
      "COMPROBANTE",
      `N° ${number}`,
      "Café molido",
      "Efectivo: $3.500 · Recibido $5.000 · Vuelto $1.500",
      "Documento interno, no válido como boleta electrónica tributaria.",
    ]) {
      expect(text).toContain(expected);
    }
    for (const absent of ["Imprimir o guardar PDF", "Volver", "Cerrar sesión", "Punto de venta"]) {
      expect(text).not.toContain(absent);
    }
  });

  it("cancels a sale: the reason is required, the row stays as Anulada and the stock comes back", async () => {
    const { page } = await signedIn(admin);
    await visit(page, "/ventas", "Punto de venta");
    await tile(page, "Café molido").getByText("CAF-1 · stock 8").waitFor();
    await visit(page, "/ventas/historial", "Historial de ventas");
    const row = saleRow(page, printedSale.number);
    await row.getByRole("button", { name: "Anular venta" }).click();
    const dialog = page.getByRole("dialog", { name: `Venta N° ${printedSale.number}` });
    const cancels = watchRequests(page, "/rpc/cancel_sale");
    await dialog.getByLabel("Motivo").fill("no");
    await dialog.getByRole("button", { name: "Confirmar anulación" }).click();
    expect(
      await dialog
        .getByLabel("Motivo")
        .evaluate((field: HTMLTextAreaElement) => field.validity.valid),
    ).toBe(false);
    await dialog.getByLabel("Motivo").fill("Cliente se arrepintió");
    await dialog.getByRole("button", { name: "Confirmar anulación" }).click();
    await says(page, "Venta anulada y stock reintegrado correctamente.");
    expect(cancels).toHaveLength(1);
    await row.getByText("Anulada").waitFor();
    expect(await row.getByRole("button", { name: "Anular venta" }).count()).toBe(0);
    await row.getByRole("button", { name: "Ver detalle" }).click();
    const detail = page.getByRole("dialog", { name: `Venta N° ${printedSale.number}` });
    await detail.getByText("Motivo: Cliente se arrepintió").waitFor();
    await detail.getByRole("cell", { name: "Café molido" }).waitFor();
    await detail.getByRole("button", { name: "Cerrar" }).click();
    await visit(page, "/ventas", "Punto de venta");
    await tile(page, "Café molido").getByText("CAF-1 · stock 9").waitFor();

    await page.goto(`${server.url}/ventas/${printedSale.saleId}/comprobante`);
    const paper = page.locator(".receipt-paper");
    await paper.getByText("ANULADA: Cliente se arrepintió").waitFor();
    expect(await paper.locator(".receipt-details").innerText()).toContain("Estado\nAnulada");
    expect(await page.getByRole("button", { name: "Registrar devolución" }).count()).toBe(0);
  });

  it("returns one unit of three and then the rest", async () => {
    const { saleId, number } = await seededCashSale("GAL-1", 3, 3000);
    const { page } = await signedIn(admin);
    await visit(page, `/ventas/${saleId}/devolucion`, `Venta N° ${number}`);
    const line = page.locator("tbody tr", { hasText: "Galletas de avena" });
    const field = line.getByLabel("A devolver de Galletas de avena");
    const confirm = page.getByRole("button", { name: "Confirmar devolución" });
    expect(await confirm.isDisabled()).toBe(true);
    await field.fill("1");
    await page.getByLabel("Motivo de la devolución").fill("Paquete abierto");
    await page.locator(".return-total").getByText("$1.000").waitFor();
    await shot(page, "return-1280");
    await confirm.click();
    await says(page, "Devolución registrada. Reembolso: $1.000.");
    await page.waitForURL(`${server.url}/ventas/historial`);
    await saleRow(page, number).getByText("Devuelta parcialmente").waitFor();

    await visit(page, `/ventas/${saleId}/devolucion`, `Venta N° ${number}`);
    expect((await line.innerText()).split("\t").slice(1, 4)).toEqual(["3", "1", "2"]);
    await field.fill("3");
    await page.getByLabel("Motivo de la devolución").fill("Devuelve el resto");
    await confirm.click();
    expect(await field.evaluate((input: HTMLInputElement) => input.validity.valid)).toBe(false);
    await field.fill("2");
    await confirm.click();
    await says(page, "Devolución registrada. Reembolso: $2.000.");
    await page.waitForURL(`${server.url}/ventas/historial`);
    await saleRow(page, number).getByText("Devuelta", { exact: true }).waitFor();
    await page.goto(`${server.url}/ventas/${saleId}/comprobante`);
    await page.locator(".receipt-paper").waitFor();
    expect(await page.getByRole("button", { name: "Registrar devolución" }).count()).toBe(0);
  });
});

describe("returns by weight", () => {
  it("returns 0.9 and then the last 0.1 of a kilogram, and the sale becomes Devuelta", async () => {
    const { saleId, number } = await seededCashSale("QUE-1", 1, 10000);
    const { page } = await signedIn(admin);
    await visit(page, `/ventas/${saleId}/devolucion`, `Venta N° ${number}`);
    const line = page.locator("tbody tr", { hasText: "Queso mantecoso" });
    const field = line.getByLabel("A devolver de Queso mantecoso");
    const confirm = page.getByRole("button", { name: "Confirmar devolución" });
    await field.fill("0.9");
    await page.getByLabel("Motivo de la devolución").fill("Se cortó de más");
    await page.locator(".return-total").getByText("$9.000").waitFor();
    await confirm.click();
    await says(page, "Devolución registrada. Reembolso: $9.000.");
    await page.waitForURL(`${server.url}/ventas/historial`);
    await saleRow(page, number).getByText("Devuelta parcialmente").waitFor();

    await visit(page, `/ventas/${saleId}/devolucion`, `Venta N° ${number}`);
    expect((await line.innerText()).split("\t").slice(1, 4)).toEqual(["1", "0,9", "0,1"]);
    // More than what is left is stopped by the form, the exact rest is not.
    await field.fill("0.101");
    await page.getByLabel("Motivo de la devolución").fill("El resto");
    await confirm.click();
    expect(await field.evaluate((input: HTMLInputElement) => input.validity.valid)).toBe(false);
    await field.fill("0.1");
    expect(await field.evaluate((input: HTMLInputElement) => input.validity.valid)).toBe(true);
    await confirm.click();
    await says(page, "Devolución registrada. Reembolso: $1.000.");
    await page.waitForURL(`${server.url}/ventas/historial`);
    await saleRow(page, number).getByText("Devuelta", { exact: true }).waitFor();
  });
});

describe("cash register", () => {
  it("opens, counts a cash sale and an expense, and closes with a difference", async () => {
    const { page } = await signedIn(admin);
    await visit(page, "/caja", "Caja");
    await page.getByText("La caja está cerrada").waitFor();
    await page.getByRole("button", { name: "Abrir caja" }).click();
    const opening = page.getByRole("dialog", { name: "Abrir caja" });
    await opening.getByLabel("Monto").fill("10000");
    await opening.getByRole("button", { name: "Confirmar" }).click();
    await says(page, "Caja abierta correctamente.");
    await page.getByText("Monto de apertura").waitFor();

    newestNumber = (await seededCashSale("TE-1", 1, 2000)).number;
    await page.reload();
    const expected = page.locator(".summary-card", { hasText: "Saldo esperado" });
    await expected.getByText("$11.990").waitFor();

    await page.getByRole("button", { name: /Registrar movimiento/ }).click();
    const movement = page.getByRole("dialog", { name: "Registrar movimiento" });
    const movements = watchRequests(page, "/rpc/register_cash_movement");
    await movement.getByLabel("Tipo").selectOption({ label: "Egreso" });
    await movement.getByLabel("Monto").fill("2000.5");
    await movement.getByLabel("Motivo").fill("Bolsas");
    await movement.getByRole("button", { name: "Confirmar" }).click();
    expect(movements).toHaveLength(0);
    await movement.getByLabel("Monto").fill("2000");
    await movement.getByRole("button", { name: "Confirmar" }).click();
    await says(page, "Movimiento registrado.");
    await expected.getByText("$9.990").waitFor();
    await shot(page, "cash-1280");

    await page.getByRole("button", { name: /Cerrar caja/ }).click();
    const closing = page.getByRole("dialog", { name: "Cerrar caja" });
    await closing.getByLabel("Efectivo contado").fill("9500");
    await closing.getByRole("button", { name: "Confirmar" }).click();
    await says(page, "Caja cerrada. Diferencia: $-490.");
    await page.getByText("La caja está cerrada").waitFor();
  });
});

describe("cash paid back for an older sale", () => {
  it("counts the refund in the session's expected cash and closes with no difference", async () => {
    // Sold yesterday, before this drawer was opened, and returned today from it.
    const yesterday = new Date(Date.now() - 24 * 60 * 60 * 1000);
    const { saleId, number } = await seededCashSale("GAL-1", 2, 2000, yesterday);
    const { page } = await signedIn(admin);
    await visit(page, "/caja", "Caja");
    await page.getByText("La caja está cerrada").waitFor();
    await page.getByRole("button", { name: "Abrir caja" }).click();
    const opening = page.getByRole("dialog", { name: "Abrir caja" });
    await opening.getByLabel("Monto").fill("10000");
    await opening.getByRole("button", { name: "Confirmar" }).click();
    await says(page, "Caja abierta correctamente.");

    await visit(page, `/ventas/${saleId}/devolucion`, `Venta N° ${number}`);
    await page.getByLabel("A devolver de Galletas de avena").fill("2");
    await page.getByLabel("Motivo de la devolución").fill("Vencidas");
    await page.getByRole("button", { name: "Confirmar devolución" }).click();
    await says(page, "Devolución registrada. Reembolso: $2.000.");

    await visit(page, "/caja", "Caja");
    const expected = page.locator(".summary-card", { hasText: "Saldo esperado" });
    await expected.getByText("$8.000").waitFor();
    await page.getByRole("button", { name: /Cerrar caja/ }).click();
    const closing = page.getByRole("dialog", { name: "Cerrar caja" });
    await closing.getByLabel("Efectivo contado").fill("8000");
    await closing.getByRole("button", { name: "Confirmar" }).click();
    await says(page, "Caja cerrada. Diferencia: $0.");
    await page.getByText("La caja está cerrada").waitFor();
  });
});

describe("dashboard and narrow windows", () => {
  it("shows the month's figures and captures the screens at 390 × 800", async () => {
    const { page } = await signedIn(admin);
    await page.getByRole("heading", { name: "Minimarket Aurora", level: 1 }).waitFor();
    await page.locator(".figure-card", { hasText: "Ingresos por ventas" }).waitFor();
    await page.getByRole("cell", { name: `#${newestNumber}` }).waitFor();
    await shot(page, "dashboard-1280");

    const narrow = (await signedIn(admin, 390)).page;
    await narrow.locator(".figure-card", { hasText: "Ingresos por ventas" }).waitFor();
    await shot(narrow, "dashboard-390");
    await fitsWidth(narrow);
    await visit(narrow, "/ventas", "Punto de venta");
    await tile(narrow, "Té verde").click();
    await shot(narrow, "pos-390");
    await fitsWidth(narrow);
    await visit(narrow, "/ventas/historial", "Historial de ventas");
    await saleRow(narrow, newestNumber).waitFor();
    await shot(narrow, "history-390");
    // Each sale is a card of its own: every figure and every action without a sideways scroll.
    await fitsWidth(narrow, narrow.locator(".card-body"));
    await withinWidth(
      narrow,
      saleRow(narrow, newestNumber).getByRole("button", { name: "Anular venta" }),
    );
    await saleRow(narrow, newestNumber).getByRole("button", { name: "Ver comprobante" }).click();
    await narrow.locator(".receipt-paper").waitFor();
    await shot(narrow, "receipt-390");
    await fitsWidth(narrow);
    await narrow.getByRole("button", { name: "Registrar devolución" }).click();
    await narrow.getByRole("button", { name: "Confirmar devolución" }).waitFor();
    await shot(narrow, "return-390");
    await fitsWidth(narrow);
    // The field to type in is in view, not behind a sideways scroll of the table.
    await withinWidth(narrow, narrow.getByLabel("A devolver de Té verde"));
    await visit(narrow, "/caja", "Caja");
    await narrow.getByText("La caja está cerrada").waitFor();
    await shot(narrow, "cash-390");
    await fitsWidth(narrow);
  });
});
