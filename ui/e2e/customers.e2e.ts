// Journeys through the customer and supplier registers against a real server: the RUT checked in
// the form and on the server, a sale at the counter showing up in the customer's history, and a
// supplier added, corrected and retired.
import { mkdir } from "node:fs/promises";
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { openBrowser, screenshotDir, startServer, type TestServer } from "./harness.ts";
import { fitsWidth, says, shot, signIn, watchRequests } from "./steps.ts";

let server: TestServer;
let businessId = "";
const open: BrowserContext[] = [];

const admin = { email: "irene@almacen.test", name: "Irene Rojas", password: "clave-irene-2026" };

beforeAll(async () => {
  server = await startServer();
  await server.addUser(admin.email, admin.name, admin.password);
  businessId = await server.addBusiness("Almacén Irene", "Almacén Irene SpA", admin.email);
  const { call } = await server.seedAs(admin);
  const [branch] = (await call("GET", `branches?select=id&business_id=eq.${businessId}`)) as {
    id: string;
  }[];
  await call("POST", "rpc/create_product", {
    target_business_id: businessId,
    target_category_id: null,
    target_internal_code: "QC-1",
    target_barcode: "",
    target_name: "Queso de cabra",
    target_brand: "",
    target_description: "",
    target_purchase_price: 2500,
    target_sale_price: 4500,
    target_minimum_stock: 1,
    target_unit_code: "unidad",
    target_branch_id: branch?.id,
    target_initial_stock: 10,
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
  return session;
}

async function visit(page: Page, path: string, heading: string) {
  await page.goto(`${server.url}${path}`);
  await page.getByRole("heading", { name: heading, level: 1 }).waitFor();
}

function customerRow(page: Page, name: string) {
  return page.locator("tbody tr", { hasText: name });
}

describe("the customer register", () => {
  it("checks the RUT in the form and on the server, whatever way it is written", async () => {
    const { page } = await signedIn();
    await visit(page, "/clientes", "Clientes");
    await page.getByText("Todavía no hay clientes registrados.").waitFor();
    const saves = watchRequests(page, "/rpc/save_customer");

    await page.getByRole("button", { name: "Nuevo cliente" }).click();
    let dialog = page.getByRole("dialog", { name: "Nuevo cliente" });
    await dialog.getByLabel("Nombre o razón social").fill("Ana Pérez");
    await dialog.getByLabel("RUT").fill("12.345.678-9");
    await dialog.getByRole("button", { name: "Guardar cliente" }).click();
    await says(dialog, "El RUT ingresado no es válido.");
    expect(saves).toHaveLength(0);

    await dialog.getByLabel("RUT").fill("123456785");
    await dialog.getByText("12.345.678-5").waitFor();
    await dialog.getByLabel("Teléfono").fill("+56 9 8765 4321");
    await dialog.getByLabel("Correo").fill("ana@correo.cl");
    await shot(page, "customers-form");
    await dialog.getByRole("button", { name: "Guardar cliente" }).click();
    await says(page, "Cliente creado.");
    expect(saves[0]?.postDataJSON()).toMatchObject({ target_rut: "123456785", target_id: null });
    const ana = customerRow(page, "Ana Pérez");
    await ana.getByText("12.345.678-5").waitFor();
    await ana.getByText("+56 9 8765 4321").waitFor();

    await page.getByRole("button", { name: "Nuevo cliente" }).click();
    dialog = page.getByRole("dialog", { name: "Nuevo cliente" });
    await dialog.getByLabel("Nombre o razón social").fill("Ana Repetida");
    await dialog.getByLabel("RUT").fill("12345678-5");
    await dialog.getByRole("button", { name: "Guardar cliente" }).click();
    await says(dialog, "Ya existe un cliente con ese RUT.");
    expect(await dialog.getByLabel("Nombre o razón social").inputValue()).toBe("Ana Repetida");
    await dialog.getByRole("button", { name: "Cancelar" }).click();

    // Without a RUT, with only an e-mail.
    await page.getByRole("button", { name: "Nuevo cliente" }).click();
    dialog = page.getByRole("dialog", { name: "Nuevo cliente" });
    await dialog.getByLabel("Nombre o razón social").fill("Bruno Díaz");
    await dialog.getByLabel("Correo").fill("bruno@correo.cl");
    await dialog.getByRole("button", { name: "Guardar cliente" }).click();
    await says(page, "Cliente creado.");
    const bruno = customerRow(page, "Bruno Díaz");
    await bruno.getByText("Sin RUT").waitFor();
    await bruno.getByText("bruno@correo.cl").waitFor();
    expect(await page.locator("tbody tr").allInnerTexts()).toHaveLength(2);

    // A seven-digit RUT written with a zero in front is the same RUT.
    await bruno.getByRole("button", { name: "Editar Bruno Díaz" }).click();
    dialog = page.getByRole("dialog", { name: "Editar cliente" });
    await dialog.getByLabel("RUT").fill("7.654.321-6");
    await dialog.getByRole("button", { name: "Guardar cliente" }).click();
    await says(page, "Cliente actualizado.");
    await bruno.getByText("7.654.321-6").waitFor();
    await page.getByRole("button", { name: "Nuevo cliente" }).click();
    dialog = page.getByRole("dialog", { name: "Nuevo cliente" });
    await dialog.getByLabel("Nombre o razón social").fill("Bruno Repetido");
    await dialog.getByLabel("RUT").fill("07.654.321-6");
    await dialog.getByRole("button", { name: "Guardar cliente" }).click();
    await says(dialog, "Ya existe un cliente con ese RUT.");
    await dialog.getByRole("button", { name: "Cancelar" }).click();
    expect(await page.locator("tbody tr").allInnerTexts()).toHaveLength(2);
  });

  it("finds a customer by a RUT typed without points, however it was typed", async () => {
    const { page } = await signedIn();
    await visit(page, "/clientes", "Clientes");
    await customerRow(page, "Bruno Díaz").waitFor();
    const lists = watchRequests(page, "/rpc/list_customers");
    await page.getByLabel("Buscar clientes").pressSequentially("12345678", { delay: 20 });
    await expect.poll(() => page.locator("tbody tr").count()).toBe(1);
    await customerRow(page, "Ana Pérez").waitFor();
    // The search waits for a pause in typing (a unit test times it); what is asked last is the
    // whole text.
    const asked = lists.map((request) => request.postDataJSON() as { target_search: unknown });
    expect(asked.at(-1)?.target_search).toBe("12345678");
    expect(asked.length).toBeLessThan(8);

    // Names are found in capitals and accents as typed in lower case, ñ kept its own letter.
    await page.getByLabel("Buscar clientes").fill("díaz");
    await customerRow(page, "Bruno Díaz").waitFor();
    await expect.poll(() => page.locator("tbody tr").count()).toBe(1);
    await page.getByLabel("Buscar clientes").fill("BRUNO DIAZ");
    await expect.poll(() => lists.at(-1)?.postDataJSON().target_search).toBe("BRUNO DIAZ");
    await expect.poll(() => page.locator("tbody tr").count()).toBe(1);
    await customerRow(page, "Bruno Díaz").waitFor();

    // A search that cannot be answered leaves the rows shown and says so.
    await page.route("**/rpc/list_customers", (route) => route.abort());
    await page.getByLabel("Buscar clientes").fill("Bruno");
    await says(page, "No fue posible cargar los clientes.");
    await customerRow(page, "Bruno Díaz").waitFor();
    await page.unroute("**/rpc/list_customers");
  });

  it("shows a sale made at the counter in the customer's history and totals", async () => {
    const { page } = await signedIn();
    await visit(page, "/ventas", "Punto de venta");
    const panel = page.getByRole("complementary", { name: "Venta actual" });
    const customer = panel.getByLabel("Cliente (opcional)");
    await customer.locator("option", { hasText: "Ana Pérez" }).waitFor({ state: "attached" });
    await customer.selectOption({ label: "Ana Pérez · 12.345.678-5" });
    await page.locator(".product-tile", { hasText: "Queso de cabra" }).click();
    await page.locator(".product-tile", { hasText: "Queso de cabra" }).click();
    await panel.getByRole("button", { name: "Cobrar $9.000" }).click();
    await says(page, /^Venta N° 1 completada/);

    await visit(page, "/clientes", "Clientes");
    const ana = customerRow(page, "Ana Pérez");
    await ana.getByText("$9.000").waitFor();
    expect(await ana.locator('[data-label="Compras"]').innerText()).toBe("1");
    const cards = page.locator(".summary-cards");
    expect(await cards.innerText()).toMatch(/Clientes activos\s+2/);
    expect(await cards.innerText()).toMatch(/Compras asociadas\s+1/);
    expect(await cards.innerText()).toMatch(/Total comprado\s+\$9\.000/);

    await ana.getByRole("button", { name: "Historial de Ana Pérez" }).click();
    const history = page.getByRole("dialog", { name: "Ana Pérez" });
    const sale = history.locator("tbody tr");
    await sale.getByText("N° 1").waitFor();
    expect(await sale.count()).toBe(1);
    await sale.getByText("Irene Rojas").waitFor();
    await sale.getByText("$9.000").waitFor();
    await sale.getByText(new Date().toLocaleDateString("es-CL")).waitFor();
    await shot(page, "customers-history");
    await history.getByRole("button", { name: "Cerrar" }).last().click();
    await history.waitFor({ state: "detached" });

    await customerRow(page, "Bruno Díaz")
      .getByRole("button", { name: "Historial de Bruno Díaz" })
      .click();
    await page
      .getByRole("dialog", { name: "Bruno Díaz" })
      .getByText("Este cliente aún no tiene ventas asociadas.")
      .waitFor();
  });

  it("retires a customer, who then lists only with the inactive ones, and fits a phone", async () => {
    const { page } = await signedIn();
    await visit(page, "/clientes", "Clientes");
    await customerRow(page, "Bruno Díaz")
      .getByRole("button", { name: "Editar Bruno Díaz" })
      .click();
    const dialog = page.getByRole("dialog", { name: "Editar cliente" });
    expect(await dialog.getByLabel("Correo").inputValue()).toBe("bruno@correo.cl");
    const active = dialog.getByRole("switch", { name: "Cliente activo" });
    await dialog.getByText("Cliente activo").click();
    expect(await active.isChecked()).toBe(false);
    await dialog.getByRole("button", { name: "Guardar cliente" }).click();
    await says(page, "Cliente actualizado.");
    await customerRow(page, "Bruno Díaz").waitFor({ state: "detached" });
    expect(await page.locator(".summary-cards").innerText()).toMatch(/Clientes activos\s+1/);

    await page.getByText("Mostrar inactivos").click();
    const bruno = customerRow(page, "Bruno Díaz");
    await bruno.getByText("Inactivo").waitFor();

    const phone = (await signedIn(390)).page;
    await visit(phone, "/clientes", "Clientes");
    await customerRow(phone, "Ana Pérez").waitFor();
    await fitsWidth(phone, phone.locator(".card-body"));
    await shot(phone, "customers-phone");
  });
});

describe("the supplier register", () => {
  it("adds a supplier, corrects it and retires it", async () => {
    const { page } = await signedIn();
    await visit(page, "/proveedores", "Proveedores");
    await page.getByRole("heading", { name: "No hay proveedores" }).waitFor();

    await page.getByRole("button", { name: "Nuevo proveedor" }).click();
    let dialog = page.getByRole("dialog", { name: "Datos del proveedor" });
    // Two characters of which one shows: the server refuses it.
    await dialog.getByLabel("Nombre o razón social").fill(" x");
    await dialog.getByRole("button", { name: "Crear proveedor" }).click();
    await says(dialog, "No fue posible crear el proveedor.");
    await dialog.getByLabel("Nombre o razón social").fill("Lácteos del Sur");
    await dialog.getByLabel("RUT").fill("765432103");
    await dialog.getByLabel("Persona de contacto").fill("Marcela Vidal");
    await dialog.getByRole("button", { name: "Crear proveedor" }).click();
    await dialog.waitFor({ state: "detached" });
    const row = page.locator("tbody tr", { hasText: "Lácteos del Sur" });
    expect(await row.locator("td").allInnerTexts()).toEqual([
      "Lácteos del Sur",
      "76.543.210-3",
      "Marcela Vidal",
      "—",
      "—",
      "Activo",
      "",
    ]);

    await row.getByRole("button", { name: "Editar Lácteos del Sur" }).click();
    dialog = page.getByRole("dialog", { name: "Datos del proveedor" });
    expect(await dialog.getByLabel("Persona de contacto").inputValue()).toBe("Marcela Vidal");
    await dialog.getByLabel("Teléfono").fill("+56 2 2222 3333");
    await dialog.getByLabel("Correo").fill("ventas@lacteosdelsur.cl");
    await dialog.getByRole("button", { name: "Guardar cambios" }).click();
    await says(page, "Proveedor actualizado.");
    await row.getByText("ventas@lacteosdelsur.cl").waitFor();
    await row.getByText("+56 2 2222 3333").waitFor();

    await row.getByRole("button", { name: "Desactivar Lácteos del Sur" }).click();
    await says(page, "Proveedor desactivado.");
    await row.getByText("Inactivo").waitFor();
    await shot(page, "suppliers");
  });
});
