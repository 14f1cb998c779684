// A second branch from the settings, stock sent to it from the head office and sold there, against
// a real server seeded through its own commands and procedures.
import { mkdir } from "node:fs/promises";
import type { BrowserContext, Locator, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { openBrowser, screenshotDir, startServer, type TestServer } from "./harness.ts";
import { fitsWidth, says, shot, signIn, watchRequests } from "./steps.ts";

let server: TestServer;
const open: BrowserContext[] = [];

const admin = { email: "rosa@almacen.test", name: "Rosa Pérez", password: "clave-rosa-2026" };

/** Seeds as the administrator over the same protocol the interface speaks. */
async function seed(businessId: string) {
  const { call: request } = await server.seedAs(admin);
  const call = (path: string, method = "GET", body?: unknown) =>
    request(method, path, body) as Promise<{ id: string }[]>;
  const [branch] = await call(`branches?select=id&business_id=eq.${businessId}`);
  await call("rpc/create_product", "POST", {
    target_business_id: businessId,
    target_category_id: null,
    target_internal_code: "HAR-1",
    target_barcode: "",
    target_name: "Harina 1 kg",
    target_brand: "",
    target_description: "",
    target_purchase_price: 900,
    target_sale_price: 1500,
    target_minimum_stock: 2,
    target_unit_code: "unidad",
    target_branch_id: branch?.id,
    target_initial_stock: 20,
  });
}

beforeAll(async () => {
  server = await startServer();
  await server.addUser(admin.email, admin.name, admin.password);
  await seed(await server.addBusiness("Almacén Rosa", "Almacén Rosa SpA", admin.email));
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

function branchesCard(page: Page) {
  return page.getByRole("region", { name: "Sucursales" });
}

/** The row of `scope` (a card, or the page) holding a cell that reads `name`. */
function rowOf(scope: Page | Locator, name: string) {
  const page = "page" in scope ? scope.page() : scope;
  return scope.getByRole("row").filter({ has: page.getByRole("cell", { name, exact: true }) });
}

async function cells(row: Locator) {
  return (await row.getByRole("cell").allTextContents()).map((text) => text.trim());
}

/** The inventory of one branch: its stock row of the flour, and its movements, newest first. */
async function inventoryOf(page: Page, branch: string) {
  await page.getByRole("combobox", { name: "Sucursal" }).selectOption({ label: branch });
  const stock = page.locator("section", { hasText: "Existencias actuales" });
  const movements = page.locator("section", { hasText: "Últimos movimientos" }).locator("tbody tr");
  return { stock: rowOf(stock, "Harina 1 kg"), movements };
}

describe("branches and transfers", () => {
  it("opens a branch, sends it five units, sells one there and shows both sides", async () => {
    const page = await signedIn();
    await visit(page, "/configuracion", "Configuración");
    const card = branchesCard(page);
    await rowOf(card, "Casa matriz").waitFor();
    expect(await cells(rowOf(card, "Casa matriz"))).toEqual([
      "Casa matriz",
      "—",
      "—",
      "Activa",
      "Editar",
    ]);

    // A name already used, in other capitals, is refused in the dialog, which keeps what was typed.
    await card.getByRole("button", { name: "Nueva sucursal" }).click();
    const dialog = page.getByRole("dialog", { name: "Crear sucursal" });
    await dialog.getByLabel("Nombre").fill("CASA MATRIZ");
    await dialog.getByRole("button", { name: "Crear sucursal" }).click();
    await says(dialog, "Ya existe una sucursal con ese nombre.");
    await dialog.getByLabel("Nombre").fill("Local Providencia");
    await dialog.getByLabel("Dirección").fill("Av. Providencia 1234");
    await dialog.getByLabel("Teléfono").fill("+56 2 2222 3333");
    await dialog.getByRole("button", { name: "Crear sucursal" }).click();
    await says(page, "Sucursal creada correctamente.");
    await dialog.waitFor({ state: "detached" });
    expect(await cells(rowOf(card, "Local Providencia"))).toEqual([
      "Local Providencia",
      "Av. Providencia 1234",
      "+56 2 2222 3333",
      "Activa",
      "Editar",
    ]);
    await shot(page, "branches-settings-1280");

    // The head office sends five units: more than it holds is refused first.
    await visit(page, "/inventario", "Inventario");
    let office = await inventoryOf(page, "Casa matriz");
    await office.stock.getByRole("button", { name: "Traspasar" }).click();
    const transfer = page.getByRole("dialog", { name: "Harina 1 kg" });
    expect(await transfer.locator(".dialog-line").textContent()).toBe(
      "Disponible en Casa matriz: 20 unidad",
    );
    expect(await transfer.getByLabel("Destino").locator("option").allTextContents()).toEqual([
      "Local Providencia",
    ]);
    const sent = watchRequests(page, "/rpc/transfer_stock");
    await transfer.getByLabel("Cantidad").fill("25");
    await transfer.getByRole("button", { name: "Traspasar" }).click();
    await says(transfer, "La sucursal de origen no tiene stock suficiente para el traspaso.");
    await transfer.getByLabel("Cantidad").fill("5");
    await transfer.getByLabel("Nota").fill("Apertura del local");
    await shot(page, "transfer-dialog-1280");
    // The server makes the transfer but its answer is lost on the way back: pressing again is the
    // same transfer (one operation id for the dialog), so the stock moves once.
    let answers = 0;
    await page.route("**/rest/v1/rpc/transfer_stock", async (route) => {
      answers += 1;
      if (answers > 1) return route.continue();
      await route.fetch();
      await route.abort("connectionreset");
    });
    await transfer.getByRole("button", { name: "Traspasar" }).click();
    await says(transfer, "No fue posible registrar el traspaso.");
    await transfer.getByRole("button", { name: "Traspasar" }).click();
    await says(page, "Traspaso registrado correctamente.");
    await office.stock.getByText("15 unidad").waitFor();
    await page.unroute("**/rest/v1/rpc/transfer_stock");
    const operations = sent.map((request) => request.postDataJSON().target_operation_id);
    // The refused try, the lost one and the retry: one transfer, one id.
    expect(operations.length).toBe(3);
    expect(new Set(operations).size).toBe(1);

    // One sale at the new branch's point of sale.
    await visit(page, "/ventas", "Punto de venta");
    await page
      .getByRole("combobox", { name: "Sucursal" })
      .selectOption({ label: "Local Providencia" });
    const tile = page.locator(".product-tile", { hasText: "Harina 1 kg" });
    await tile.getByText("HAR-1 · stock 5").waitFor();
    await tile.click();
    await page
      .getByRole("complementary", { name: "Venta actual" })
      .getByRole("button", { name: "Cobrar $1.500" })
      .click();
    await says(page, /^Venta N° 1 completada\. Vuelto: \$0\.$/);

    // Each branch shows its own stock and its side of the transfer.
    await visit(page, "/inventario", "Inventario");
    office = await inventoryOf(page, "Casa matriz");
    await office.stock.getByText("15 unidad").waitFor();
    expect((await cells(office.movements.first())).slice(1, 6)).toEqual([
      "Harina 1 kg",
      "Traspaso enviado",
      "-5",
      "15",
      "Traspaso a Local Providencia · Apertura del local",
    ]);
    const local = await inventoryOf(page, "Local Providencia");
    await local.stock.getByText("4 unidad").waitFor();
    await local.movements.nth(1).waitFor();
    expect((await local.movements.allInnerTexts()).length).toBe(2);
    expect((await cells(local.movements.nth(0))).slice(2, 5)).toEqual(["Venta", "-1", "4"]);
    expect((await cells(local.movements.nth(1))).slice(1, 6)).toEqual([
      "Harina 1 kg",
      "Traspaso recibido",
      "+5",
      "5",
      "Traspaso desde Casa matriz · Apertura del local",
    ]);
    await shot(page, "transfer-inventory-1280");

    // The product's history lists both sides; the total counts both branches.
    await visit(page, "/productos", "Productos");
    await rowOf(page, "Harina 1 kg").getByRole("button", { name: "Ver historial" }).click();
    const history = page.getByRole("dialog", { name: "Harina 1 kg" });
    await history.getByText("Traspaso recibido").waitFor();
    await history.getByText("Traspaso enviado").waitFor();
    expect(await history.locator(".dialog-line").textContent()).toBe(
      "Código HAR-1 · Stock total 19 unidad",
    );
  });

  it("on a phone, edits a branch, refuses closing the last open one and keeps the list in its width", async () => {
    const page = await signedIn(390);
    await visit(page, "/configuracion", "Configuración");
    const card = branchesCard(page);
    await rowOf(card, "Local Providencia").waitFor();
    await fitsWidth(page, card.locator(".card-body"));

    // Closing one of two is allowed, after a question that names what is still open there: its
    // drawer and the flour it holds. The closed branch leaves the inventory's branch choice.
    const { call } = await server.seedAs(admin);
    const [local] = (await call(
      "GET",
      `branches?select=id&name=eq.${encodeURIComponent("Local Providencia")}`,
    )) as { id: string }[];
    const [office] = (await call(
      "GET",
      `branches?select=id,business_id&name=eq.${encodeURIComponent("Casa matriz")}`,
    )) as { id: string; business_id: string }[];
    await call("POST", "rpc/open_cash_session", {
      target_business_id: office?.business_id,
      target_branch_id: local?.id,
      target_opening_amount: 5000,
    });
    await card.getByRole("button", { name: "Editar Local Providencia" }).click();
    let dialog = page.getByRole("dialog", { name: "Local Providencia" });
    await dialog.getByText("Sucursal activa").click();
    await dialog.getByRole("button", { name: "Guardar cambios" }).click();
    const question = page.getByRole("dialog", { name: "¿Cerrar Local Providencia?" });
    await question.getByText("La sucursal tiene la caja abierta y stock de 1 producto.").waitFor();
    await shot(page, "branch-close-question-390");
    await question.getByRole("button", { name: "Cancelar" }).click();
    await rowOf(card, "Local Providencia").getByText("Activa", { exact: true }).waitFor();
    await dialog.getByRole("button", { name: "Guardar cambios" }).click();
    await page
      .getByRole("dialog", { name: "¿Cerrar Local Providencia?" })
      .getByRole("button", { name: "Cerrar sucursal" })
      .click();
    await says(page, "Sucursal guardada correctamente.");
    await rowOf(card, "Local Providencia").getByText("Inactiva").waitFor();

    // Its drawer is still there to be counted and closed.
    await visit(page, "/caja", "Caja");
    await page
      .getByRole("combobox", { name: "Sucursal" })
      .selectOption({ label: "Local Providencia" });
    await page.getByText("Monto de apertura").waitFor();
    await page.getByRole("button", { name: /Cerrar caja/ }).click();
    const closing = page.getByRole("dialog", { name: "Cerrar caja" });
    await closing.getByLabel("Efectivo contado").fill("5000");
    await closing.getByRole("button", { name: "Confirmar" }).click();
    await says(page, "Caja cerrada. Diferencia: $0.");
    await page.reload();
    await page.getByRole("heading", { name: "Caja", level: 1 }).waitFor();
    await page.getByText("La caja está cerrada").waitFor();
    expect(
      await page.getByRole("combobox", { name: "Sucursal" }).locator("option").allTextContents(),
    ).toEqual(["Casa matriz"]);

    await visit(page, "/configuracion", "Configuración");

    // The last open one stays open.
    await card.getByRole("button", { name: "Editar Casa matriz" }).click();
    dialog = page.getByRole("dialog", { name: "Casa matriz" });
    await dialog.getByText("Sucursal activa").click();
    await dialog.getByRole("button", { name: "Guardar cambios" }).click();
    // It still holds stock, so the question comes first; the refusal follows the answer.
    await page
      .getByRole("dialog", { name: "¿Cerrar Casa matriz?" })
      .getByRole("button", { name: "Cerrar sucursal" })
      .click();
    await says(dialog, "El negocio debe conservar al menos una sucursal activa.");
    await shot(page, "branches-last-active-390");
    await dialog.getByRole("button", { name: "Cancelar" }).click();

    await visit(page, "/inventario", "Inventario");
    const branchChoice = page.getByRole("combobox", { name: "Sucursal" });
    await branchChoice.locator("option", { hasText: "Casa matriz" }).waitFor({ state: "attached" });
    expect(await branchChoice.locator("option").allTextContents()).toEqual(["Casa matriz"]);
    // Nowhere left to send goods to.
    await rowOf(page, "Harina 1 kg").first().waitFor();
    expect(await page.getByRole("button", { name: "Traspasar" }).count()).toBe(0);
  });
});
