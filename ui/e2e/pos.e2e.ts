// Journeys through the point of sale against a real server: selling with a split payment, the
// scanner's typed code, the offline queue through the browser's own offline mode, the receipt on
// paper, cancellation, returns, the cash register and the dashboard.
import { execFile } from "node:child_process";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { readBuildSettings } from "../build-settings.ts";
import { openBrowser, screenshotDir, startServer, type TestServer } from "./harness.ts";
import { says, shot, watchRequests } from "./steps.ts";

let server: TestServer;
let businessId = "";
let branchId = "";
const productIds: Record<string, string> = {};
const open: BrowserContext[] = [];

const admin = { email: "rosa@minimarket.test", name: "Rosa Díaz", password: "clave-rosa-2026" };
const cashier = {
  email: "pablo@minimarket.test",
  name: "Pablo Caja",
  password: "clave-pablo-2026",
};

const publishableKey = readBuildSettings(
  fileURLToPath(new URL("../../build-settings.env", import.meta.url)),
  process.env,
).TENDALIA_PUBLISHABLE_KEY;

/** Seeds as a signed-in user over plain requests, the protocol the interface itself speaks. */
async function seedingSession(user: { email: string; password: string }) {
  const headers = { apikey: publishableKey, "Content-Type": "application/json" };
  const signIn = await fetch(`${server.url}/auth/v1/token?grant_type=password`, {
    method: "POST",
    headers,
    body: JSON.stringify({ email: user.email, password: user.password }),
  });
  const { access_token: token } = (await signIn.json()) as { access_token?: string };
  if (!token) throw new Error(`seed sign-in failed with ${signIn.status}`);
  const call = async (method: string, path: string, body?: unknown): Promise<unknown> => {
    const answer = await fetch(`${server.url}/rest/v1/${path}`, {
      method,
      headers: { ...headers, Authorization: `Bearer ${token}` },
      ...(body === undefined ? {} : { body: JSON.stringify(body) }),
    });
    const text = await answer.text();
    if (!answer.ok) throw new Error(`seeding ${method} ${path} failed: ${answer.status} ${text}`);
    return text === "" ? null : (JSON.parse(text) as unknown);
  };
  return {
    select: (table: string, query: string) =>
      call("GET", `${table}?${query}`) as Promise<{ id: string }[]>,
    rpc: (name: string, args: Record<string, unknown>) => call("POST", `rpc/${name}`, args),
  };
}

type Seeder = Awaited<ReturnType<typeof seedingSession>>;
let seed: Seeder;

const catalog = [
  { code: "TE-1", name: "Té verde", price: 1990, stock: 10, barcode: "7801234567890" },
  { code: "CAF-1", name: "Café molido", price: 3500, stock: 10, barcode: "" },
  { code: "GAL-1", name: "Galletas de avena", price: 1000, stock: 30, barcode: "" },
];

/** A cash sale recorded straight through the procedure; answers the new sale's id and number. */
async function seededCashSale(code: string, quantity: number, tendered: number) {
  const product = catalog.find((entry) => entry.code === code);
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
  seed = await seedingSession(admin);
  const [branch] = await seed.select("branches", `select=id&business_id=eq.${businessId}`);
  branchId = branch?.id ?? "";
  for (const product of catalog) {
    productIds[product.code] = (await seed.rpc("create_product", {
      target_business_id: businessId,
      target_category_id: null,
      target_internal_code: product.code,
      target_barcode: product.barcode,
      target_name: product.name,
      target_brand: "",
      target_description: "",
      target_purchase_price: Math.round(product.price * 0.6),
      target_sale_price: product.price,
      target_minimum_stock: 2,
      target_unit_code: "unidad",
      target_branch_id: branchId,
      target_initial_stock: product.stock,
    })) as string;
  }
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
  await page.goto(`${server.url}/iniciar-sesion`);
  await page.getByLabel("Correo electrónico").fill(user.email);
  await page.getByLabel("Contraseña").fill(user.password);
  await page.getByRole("button", { name: "Ingresar" }).click();
  await page.getByRole("combobox", { name: "Negocio activo" }).waitFor();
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
    const queued =
      (await page.evaluate(() => localStorage.getItem("tendalia:pending-sales"))) ?? "[]";
    const ids = (JSON.parse(queued) as { id: string }[]).map((sale) => sale.id);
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

  it("keeps a refused record and every one after it", async () => {
    const { page } = await signedIn(admin);
    await visit(page, "/inventario", "Inventario");
    const record = (id: string, amount: number) => ({
      id,
      businessId,
      branchId,
      customerId: null,
      items: [{ product_id: productIds["GAL-1"], quantity: 1 }],
      discountAmount: 0,
      payments: [{ method: "cash", amount, tendered: amount }],
      notes: "",
      createdAt: new Date().toISOString(),
    });
    const queue = [
      record(crypto.randomUUID(), 1000),
      record(crypto.randomUUID(), 1),
      record(crypto.randomUUID(), 1000),
    ];
    await page.evaluate(
      (stored) => localStorage.setItem("tendalia:pending-sales", stored),
      JSON.stringify(queue),
    );
    await page.getByRole("link", { name: "Punto de venta" }).click();
    await says(page, "1 venta pendiente sincronizada.");
    expect(await indicator(page).innerText()).toBe("Sincronización pendiente\n2 ventas pendientes");
    const left = JSON.parse(
      (await page.evaluate(() => localStorage.getItem("tendalia:pending-sales"))) ?? "[]",
    ) as { id: string }[];
    expect(left.map((sale) => sale.id)).toEqual([queue[1]?.id, queue[2]?.id]);
    await shot(page, "pos-pending-1280");
  });
});

describe("after the sale", () => {
  it("prints the receipt of a cash sale on A4 with only the paper", async () => {
    printedSale = await seededCashSale("CAF-1", 1, 5000);
    const { saleId, number } = printedSale;
    const { page } = await signedIn(admin);
    await visit(page, "/ventas/historial", "Historial de ventas");
    const row = saleRow(page, number);
    expect((await row.innerText()).split("\t").slice(2, 6)).toEqual([
      "$3.500",
      "Efectivo",
      admin.name,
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
    await visit(narrow, "/ventas", "Punto de venta");
    await tile(narrow, "Té verde").click();
    await shot(narrow, "pos-390");
    await visit(narrow, "/ventas/historial", "Historial de ventas");
    await saleRow(narrow, newestNumber).waitFor();
    await shot(narrow, "history-390");
    await saleRow(narrow, newestNumber).getByRole("button", { name: "Ver comprobante" }).click();
    await narrow.locator(".receipt-paper").waitFor();
    await shot(narrow, "receipt-390");
    await visit(narrow, "/caja", "Caja");
    await narrow.getByText("La caja está cerrada").waitFor();
    await shot(narrow, "cash-390");
  });
});
