// Journeys through the expenses screen: categories, expenses, the period's total and the dashboard's
// expenses figure, against a real server.
import { mkdir } from "node:fs/promises";
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { monthRange } from "../expenses/rules.ts";
import { formatDate, localDate } from "../shared/dates.ts";
import { openBrowser, screenshotDir, startServer, type TestServer } from "./harness.ts";
import { fitsWidth, says, shot, signIn, watchRequests } from "./steps.ts";

let server: TestServer;
let businessId = "";
const open: BrowserContext[] = [];

const admin = { email: "rosa@ferreteria.test", name: "Rosa Díaz", password: "clave-rosa-2026" };

/** Inserts a table row as `user`, over the protocol the interface speaks. */
async function insertAs(
  user: { email: string; password: string },
  table: string,
  row: Record<string, unknown>,
) {
  await (await server.seedAs(user)).insert(table, row);
}

beforeAll(async () => {
  server = await startServer();
  await server.addUser(admin.email, admin.name, admin.password);
  businessId = await server.addBusiness(
    "Ferretería El Roble",
    "Ferretería El Roble SpA",
    admin.email,
  );
  await insertAs(admin, "suppliers", { business_id: businessId, legal_name: "Inmobiliaria Sur" });
  await insertAs(admin, "suppliers", {
    business_id: businessId,
    legal_name: "Proveedor retirado",
    is_active: false,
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

function periodTotal(page: Page) {
  return page.getByRole("region", { name: "Total del período" }).locator(".summary-card-figure");
}

function expenseRow(page: Page, description: string) {
  return page.getByRole("row").filter({ has: page.getByRole("cell", { name: description }) });
}

describe("expenses", () => {
  it("records a category and expenses, totals the period and feeds the dashboard", async () => {
    const page = await signedIn(admin);
    await page.goto(`${server.url}/gastos`);
    await page.getByRole("heading", { name: "Gastos", level: 1 }).waitFor();
    const month = monthRange(new Date());
    expect(await page.getByLabel("Desde").inputValue()).toBe(month.from);
    expect(await page.getByLabel("Hasta").inputValue()).toBe(month.to);
    await page.getByText("No hay gastos en este período.").waitFor();
    await expect.poll(() => periodTotal(page).textContent()).toBe("$0");

    // A category typed with spaces around it is kept without them; the same name again is refused.
    await page.getByRole("button", { name: "Categoría" }).click();
    const category = page.getByRole("dialog", { name: "Crear categoría" });
    await category.getByLabel("Nombre").fill("  Arriendo  ");
    await category.getByRole("button", { name: "Guardar" }).click();
    await says(page, "Categoría creada.");
    await category.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Categoría" }).click();
    await category.getByLabel("Nombre").fill("ARRIENDO");
    await category.getByRole("button", { name: "Guardar" }).click();
    await says(page, "No fue posible guardar la información.");
    expect(await category.getByLabel("Nombre").inputValue()).toBe("ARRIENDO");
    await category.getByLabel("Nombre").fill("Servicios básicos");
    await category.getByRole("button", { name: "Guardar" }).click();
    await says(page, "Categoría creada.");
    await category.waitFor({ state: "detached" });

    await page.getByRole("button", { name: "Nuevo gasto" }).click();
    const form = page.getByRole("dialog", { name: "Registrar gasto" });
    expect(await form.getByLabel("Fecha").inputValue()).toBe(localDate());
    expect(await form.getByLabel("Medio de pago").inputValue()).toBe("cash");
    expect(await form.getByLabel("Medio de pago").locator("option").allTextContents()).toEqual([
      "Efectivo",
      "Débito",
      "Crédito",
      "Transferencia",
      "Otro",
    ]);
    expect(await form.getByLabel("Categoría").locator("option").allTextContents()).toEqual([
      "Selecciona",
      "Arriendo",
      "Servicios básicos",
    ]);
    expect(await form.getByLabel("Proveedor").locator("option").allTextContents()).toEqual([
      "Sin proveedor",
      "Inmobiliaria Sur",
    ]);
    await shot(page, "expense-form-1280");

    // Amounts of 0, below 0 or with decimals never leave the form.
    const sent = watchRequests(page, "/rpc/create_expense");
    await form.getByLabel("Descripción").fill("Arriendo local");
    await form.getByLabel("Categoría").selectOption({ label: "Arriendo" });
    for (const amount of ["0", "-1000", "1500.5"]) {
      await form.getByLabel("Monto").fill(amount);
      await form.getByRole("button", { name: "Guardar" }).click();
      expect(
        await form.getByLabel("Monto").evaluate((input: HTMLInputElement) => input.validity.valid),
      ).toBe(false);
    }
    expect(sent).toHaveLength(0);

    await form.getByLabel("Monto").fill("350000");
    await form.getByLabel("Medio de pago").selectOption({ label: "Transferencia" });
    await form.getByLabel("Proveedor").selectOption({ label: "Inmobiliaria Sur" });
    await form.getByLabel("Notas").fill("Mes en curso");
    await form.getByRole("button", { name: "Guardar" }).click();
    await says(page, "Gasto registrado.");
    await form.waitFor({ state: "detached" });
    const rent = expenseRow(page, "Arriendo local");
    await rent.waitFor();
    expect((await rent.getByRole("cell").allTextContents()).map((text) => text.trim())).toEqual([
      formatDate(localDate()),
      "Arriendo local",
      "Arriendo",
      "Inmobiliaria Sur",
      "Transferencia",
      "Rosa Díaz",
      "$350.000",
    ]);
    await expect.poll(() => periodTotal(page).textContent()).toBe("$350.000");

    // Without a supplier: null goes, and the list shows a dash.
    await page.getByRole("button", { name: "Nuevo gasto" }).click();
    expect(await form.getByLabel("Descripción").inputValue()).toBe("");
    await form.getByLabel("Descripción").fill("Cuenta de luz");
    await form.getByLabel("Monto").fill("45990");
    await form.getByLabel("Categoría").selectOption({ label: "Servicios básicos" });
    await form.getByRole("button", { name: "Guardar" }).click();
    await says(page, "Gasto registrado.");
    const light = expenseRow(page, "Cuenta de luz");
    await light.waitFor();
    expect(sent).toHaveLength(2);
    expect(sent[1]?.postDataJSON()).toMatchObject({ target_supplier_id: null, target_notes: "" });
    expect(sent[0]?.postDataJSON().target_operation_id).not.toBe(
      sent[1]?.postDataJSON().target_operation_id,
    );
    expect(await light.getByRole("cell").nth(3).textContent()).toBe("—");
    expect(await light.getByRole("cell").nth(4).textContent()).toBe("Efectivo");
    await expect.poll(() => periodTotal(page).textContent()).toBe("$395.990");
    await shot(page, "expenses-1280");

    // A period that holds none of them lists nothing and totals $0.
    await page.getByLabel("Hasta").fill("2001-01-31");
    await page.getByLabel("Desde").fill("2001-01-01");
    await page.getByText("No hay gastos en este período.").waitFor();
    await expect.poll(() => periodTotal(page).textContent()).toBe("$0");

    // The dashboard's month counts both; with no sales, the result is their negative.
    await page.goto(`${server.url}/`);
    const figure = (label: string) =>
      page.locator(".figure-card", { hasText: label }).locator(".figure-amount");
    await figure("Gastos operacionales").filter({ hasText: "$395.990" }).waitFor();
    expect(await figure("Resultado estimado").textContent()).toBe("$-395.990");
  });

  it("shows a long period a page at a time, with the total of all of it", async () => {
    // Fifty-five expenses in January 2025, more than one page; each amount is its place × $1.000.
    const seeding = await server.seedAs(admin);
    await seeding.insert("expense_categories", { business_id: businessId, name: "Mantención" });
    const [category] = await seeding.select(
      "expense_categories",
      `business_id=eq.${businessId}&name=eq.Mantención&select=id`,
    );
    const [branch] = await seeding.select("branches", `business_id=eq.${businessId}&select=id`);
    for (let i = 1; i <= 55; i += 1) {
      await seeding.rpc("create_expense", {
        target_business_id: businessId,
        target_branch_id: branch?.id,
        target_category_id: category?.id,
        target_description: `Repuesto ${i}`,
        target_amount: i * 1000,
        target_expense_date: `2025-01-${String(1 + (i % 28)).padStart(2, "0")}`,
        target_payment_method: "cash",
        target_supplier_id: null,
        target_notes: "",
        target_operation_id: crypto.randomUUID(),
      });
    }
    const page = await signedIn(admin);
    await page.goto(`${server.url}/gastos`);
    await page.getByRole("heading", { name: "Gastos", level: 1 }).waitFor();
    await page.getByLabel("Desde").fill("2025-01-01");
    await page.getByLabel("Hasta").fill("2025-01-31");
    const rows = page.locator("tbody tr");
    await expenseRow(page, "Repuesto 27").waitFor(); // on 2025-01-28, the newest day
    expect(await rows.count()).toBe(50);
    // 1 + 2 + … + 55 = 1.540 thousand pesos: every expense of the period, not the page shown.
    await periodTotal(page).filter({ hasText: "$1.540.000" }).waitFor();
    await page.getByRole("button", { name: "Cargar más" }).click();
    await expenseRow(page, "Repuesto 28").waitFor(); // on 2025-01-01, the oldest day
    expect(await rows.count()).toBe(55);
    await page.getByRole("button", { name: "Cargar más" }).waitFor({ state: "detached" });
    await expect.poll(() => periodTotal(page).textContent()).toBe("$1.540.000");
  });

  it("fits a phone-sized window", async () => {
    const page = await signedIn(admin, 390);
    await page.goto(`${server.url}/gastos`);
    await expenseRow(page, "Cuenta de luz").waitFor();
    await fitsWidth(page, page.locator(".card-body"));
    await shot(page, "expenses-390");
    await page.getByRole("button", { name: "Nuevo gasto" }).click();
    await page.getByRole("dialog", { name: "Registrar gasto" }).waitFor();
    await fitsWidth(page);
    await shot(page, "expense-form-390");
  });
});
