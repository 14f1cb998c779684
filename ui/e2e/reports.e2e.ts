// Journeys through the report screen: a month of one branch, its figures beside the dashboard's, and
// the three export files read back (the CSV directly, the spreadsheet through LibreOffice, the PDF
// through poppler), against a real server.
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { formatDate } from "../shared/dates.ts";
import { formatMoney } from "../shared/money.ts";
import {
  openBrowser,
  screenshotDir,
  startServer,
  type TestServer,
  type Seeding,
} from "./harness.ts";
import { fitsWidth, says, shot, signIn } from "./steps.ts";

const run = promisify(execFile);

let server: TestServer;
let businessId = "";
let branchId = "";
let work = "";
const open: BrowserContext[] = [];

const admin = { email: "olga@almacen.test", name: "Olga Pérez", password: "clave-olga-2026" };
const tradeName = "Almacén La Esquina";
const coffee = 'Café "Molido"';
const tea = "Té <verde>";
const fillers = 70;

let seed: Seeding;

async function product(code: string, name: string, cost: number, price: number, stock: number) {
  return (await seed.rpc("create_product", {
    target_business_id: businessId,
    target_category_id: null,
    target_internal_code: code,
    target_barcode: "",
    target_name: name,
    target_brand: "",
    target_description: "",
    target_purchase_price: cost,
    target_sale_price: price,
    target_minimum_stock: 10,
    target_unit_code: "unidad",
    target_branch_id: branchId,
    target_initial_stock: stock,
  })) as string;
}

async function sell(productId: string, quantity: number, method: string, amount: number) {
  const rows = (await seed.rpc("create_sale_v2", {
    target_business_id: businessId,
    target_branch_id: branchId,
    target_customer_id: null,
    target_items: [{ product_id: productId, quantity }],
    target_discount_amount: 0,
    target_payments: [{ method, amount, tendered: method === "cash" ? amount : 0 }],
    target_notes: "",
    target_operation_id: crypto.randomUUID(),
  })) as { sale_id: string }[];
  return rows[0]?.sale_id ?? "";
}

/** Today where the shop and the browser are, whatever the machine running the test says. */
const shopToday = () =>
  new Intl.DateTimeFormat("en-CA", { timeZone: "America/Santiago" }).format(new Date());

const month = () => {
  const today = shopToday();
  return { from: `${today.slice(0, 8)}01`, to: today };
};

beforeAll(async () => {
  server = await startServer();
  await server.addUser(admin.email, admin.name, admin.password);
  businessId = await server.addBusiness(tradeName, "Almacén La Esquina SpA", admin.email);
  seed = await server.seedAs(admin);
  const [branch] = await seed.select("branches", `select=id&business_id=eq.${businessId}`);
  branchId = branch?.id ?? "";
  const coffeeId = await product("CAF-1", coffee, 3000, 4500, 40);
  const teaId = await product("TE-1", tea, 700, 1190, 30);
  for (let i = 1; i <= fillers; i += 1) {
    await product(`REL-${String(i).padStart(2, "0")}`, `Producto de relleno ${i}`, 100, 200, 5);
  }
  await sell(coffeeId, 3, "cash", 13500);
  await sell(teaId, 2, "debit_card", 2380);
  const cancelled = await sell(coffeeId, 1, "cash", 4500);
  await seed.rpc("cancel_sale", {
    target_business_id: businessId,
    target_sale_id: cancelled,
    target_reason: "Error de digitación",
    target_operation_id: crypto.randomUUID(),
  });
  await seed.insert("expense_categories", { business_id: businessId, name: "Arriendo" });
  const [rent] = await seed.select(
    "expense_categories",
    `select=id&business_id=eq.${businessId}&name=eq.Arriendo`,
  );
  await seed.rpc("create_expense", {
    target_business_id: businessId,
    target_branch_id: branchId,
    target_category_id: rent?.id,
    target_description: "Arriendo del local",
    target_amount: 20000,
    target_expense_date: shopToday(),
    target_payment_method: "transfer",
    target_supplier_id: null,
    target_notes: "",
    target_operation_id: crypto.randomUUID(),
  });
  work = await mkdtemp(join(tmpdir(), "tendalia-reports-"));
  await mkdir(screenshotDir, { recursive: true });
});

afterEach(async () => {
  await Promise.all(open.splice(0).map((context) => context.close()));
});

afterAll(async () => {
  await server?.stop();
  if (work) await rm(work, { recursive: true, force: true });
});

async function signedIn(width = 1280) {
  const session = await openBrowser(await server.newProfile(), { width, height: 800 });
  open.push(session.context);
  const { page } = session;
  await signIn(page, server.url, admin);
  return page;
}

/** Clicks an export button and keeps the browser's download; answers its name and path. */
async function download(page: Page, button: string) {
  const [file] = await Promise.all([
    page.waitForEvent("download"),
    page.getByRole("button", { name: button }).click(),
  ]);
  const path = join(work, file.suggestedFilename());
  await file.saveAs(path);
  return { name: file.suggestedFilename(), path };
}

function figure(page: Page, label: string) {
  return page
    .locator(".report-figure")
    .filter({ has: page.getByText(label, { exact: true }) })
    .locator(".report-figure-value");
}

async function tableRows(page: Page) {
  const rows = page.locator(".report-table tbody tr");
  const cells = await rows.evaluateAll((list) =>
    list.map((row) => [...row.querySelectorAll("td")].map((cell) => cell.textContent?.trim())),
  );
  return cells;
}

describe("reports", () => {
  it("shows the month's report with the dashboard's figures and saves its three files", async () => {
    const page = await signedIn();
    await page.goto(`${server.url}/reportes`);
    await page.getByRole("heading", { name: "Reportes", level: 1 }).waitFor();
    const period = month();
    expect(await page.getByLabel("Desde").inputValue()).toBe(period.from);
    expect(await page.getByLabel("Hasta").inputValue()).toBe(period.to);
    await page.locator(".report-summary").waitFor();

    const dashboard = (await seed.rpc("get_dashboard_summary", {
      target_business_id: businessId,
      target_branch_id: branchId,
      target_date_from: period.from,
      target_date_to: period.to,
    })) as Record<string, number>;
    expect(await figure(page, "Ingresos").textContent()).toBe(formatMoney(dashboard.revenue));
    expect(await figure(page, "Ganancia bruta").textContent()).toBe(
      formatMoney(dashboard.gross_profit),
    );
    expect(await figure(page, "Costo vendido").textContent()).toBe(
      formatMoney((dashboard.revenue ?? 0) - (dashboard.gross_profit ?? 0)),
    );
    expect(await figure(page, "Gastos").textContent()).toBe("$20.000");
    expect(await figure(page, "Resultado estimado").textContent()).toBe(
      formatMoney(dashboard.estimated_result),
    );
    expect(await figure(page, "Ventas").textContent()).toBe("2");
    await page
      .getByText(
        "El resultado mostrado es una estimación operacional y no corresponde a ganancia neta contable.",
      )
      .waitFor();

    // Products: the cancelled coffee does not count.
    const products = await tableRows(page);
    expect(products.map((row) => row.slice(0, 2))).toEqual([
      [coffee, "3"],
      [tea, "2"],
    ]);
    await shot(page, "reports-1280");

    // CSV of the products tab: its rows are the screen's rows.
    const csv = await download(page, "CSV");
    expect(csv.name).toBe(`reporte-products-${period.from}-${period.to}.csv`);
    const csvText = (await readFile(csv.path)).toString("utf8");
    expect(csvText.startsWith("\uFEFF")).toBe(true);
    const lines = csvText.slice(1).split("\r\n");
    expect(lines[0]).toBe('"Producto";"Unidades";"Ingresos";"Costo";"Ganancia bruta"');
    expect(lines).toHaveLength(3);
    const fields = lines
      .slice(1)
      .map((line) => line.split(";").map((field) => field.slice(1, -1).replaceAll('""', '"')));
    expect(fields.map((row) => [row[0], row[1]])).toEqual(products.map((row) => [row[0], row[1]]));
    for (const [index, row] of fields.entries()) {
      expect(row.slice(2).map((value) => formatMoney(Number(value)))).toEqual(
        products[index]?.slice(2),
      );
    }

    // The spreadsheet opens in LibreOffice with the same products and figures.
    const xls = await download(page, "Excel");
    expect(xls.name).toBe(`reporte-products-${period.from}-${period.to}.xls`);
    const converted = join(work, "calc");
    await run(
      "soffice",
      [
        `-env:UserInstallation=file://${join(work, "lo-profile")}`,
        "--headless",
        "--convert-to",
        "csv:Text - txt - csv (StarCalc):59,34,76",
        "--outdir",
        converted,
        xls.path,
      ],
      { timeout: 120_000 },
    );
    const calc = (await readFile(join(converted, xls.name.replace(/\.xls$/, ".csv")), "utf8"))
      .split(/\r?\n/)
      .filter((line) => line.replaceAll(";", "") !== "");
    expect(calc[0]).toBe(`Reporte ${tradeName}`.concat(";;;;"));
    expect(calc[1]).toBe("Producto;Unidades;Ingresos;Costo;Ganancia bruta");
    const calcRows = calc
      .slice(2)
      .map((line) =>
        line
          .split(";")
          .map((cell) => (cell.startsWith('"') ? cell.slice(1, -1).replaceAll('""', '"') : cell)),
      );
    expect(calcRows.map((row) => row[0])).toEqual([coffee, tea]);
    expect(calcRows.map((row) => row.slice(1).map(Number))).toEqual(
      fields.map((row) => row.slice(1).map(Number)),
    );

    // The inventory tab as a PDF: a long table over several pages, the head on each, the note
    // on the last page only.
    await page.getByRole("tab", { name: "Inventario" }).click();
    expect((await tableRows(page)).length).toBe(fillers + 2);
    const pdf = await download(page, "Descargar PDF");
    expect(pdf.name).toBe(`reporte-inventory-${period.from}-${period.to}.pdf`);
    const { stdout: info } = await run("pdfinfo", [pdf.path]);
    const pages = Number(/Pages:\s+(\d+)/.exec(info)?.[1]);
    expect(pages).toBeGreaterThan(1);
    const { stdout: text } = await run("pdftotext", ["-layout", pdf.path, "-"]);
    const pageTexts = text.split("\f").filter((page) => page.trim() !== "");
    expect(pageTexts).toHaveLength(pages);
    expect(pageTexts[0]).toContain(tradeName);
    expect(pageTexts[0]).toContain(
      `Reporte del ${formatDate(period.from)} al ${formatDate(period.to)}`,
    );
    expect(pageTexts[0]).toContain(`Gastos: $20.000`);
    expect(pageTexts[0]).toContain(`Ventas: 2`);
    const note = "Resultado operacional estimado; no corresponde a ganancia neta contable.";
    for (const [index, pageText] of pageTexts.entries()) {
      expect(pageText).toMatch(/Código\s+Producto\s+Stock\s+Mínimo\s+Estado\s+Valor inventario/);
      expect(pageText.includes(note)).toBe(index === pages - 1);
    }
    expect(text).toContain("CAF-1");
    expect(text).toContain(tea);
    expect(text).toContain(`Producto de relleno ${fillers}`);
    await run("pdftoppm", ["-png", "-r", "60", pdf.path, join(screenshotDir, "report-pdf")]);
  });

  it("keeps the last report and its failure sentence, and starts from the address", async () => {
    const page = await signedIn();
    const period = month();
    await page.goto(
      `${server.url}/reportes?branch=${branchId}&from=${period.from}&to=${period.to}&tab=payments`,
    );
    await page.locator(".report-summary").waitFor();
    expect(
      await page.getByRole("tab", { name: "Medios de pago" }).getAttribute("aria-selected"),
    ).toBe("true");
    expect(await tableRows(page)).toEqual([
      ["Efectivo", "1", "$13.500", "$0", "$13.500"],
      ["Tarjeta de débito", "1", "$2.380", "$0", "$2.380"],
    ]);

    // A load that fails keeps the report on screen; a later one that answers keeps the sentence.
    let failing = true;
    await page.route("**/rpc/get_business_report", (route) =>
      failing ? route.fulfill({ status: 500, body: "{}" }) : route.fallback(),
    );
    const earlier = `${Number(period.from.slice(0, 4)) - 1}-12-01`;
    await page.getByLabel("Desde").fill(earlier);
    await page.getByRole("button", { name: "Actualizar" }).click();
    await says(page, "No fue posible generar el reporte.");
    expect(await figure(page, "Ventas").textContent()).toBe("2");
    failing = false;
    await page.getByRole("button", { name: "Actualizar" }).click();
    await page.getByRole("button", { name: "Actualizar" }).waitFor();
    // The period the screen shows is the loaded report's own: the new one has arrived.
    await expect
      .poll(async () => page.locator(".report-print-header p").textContent())
      .toBe(`Reporte del ${formatDate(earlier)} al ${formatDate(period.to)}`);
    expect(await figure(page, "Ventas").textContent()).toBe("2");
    await says(page, "No fue posible generar el reporte.");
    // On paper: the business and the period on top, no heading, filters or tab buttons.
    await page.emulateMedia({ media: "print" });
    expect(await page.locator(".report-print-header h1").innerText()).toBe(tradeName);
    expect(await page.locator(".report-print-header p").innerText()).toBe(
      `Reporte del ${formatDate(earlier)} al ${formatDate(period.to)}`,
    );
    for (const hidden of [".screen-heading", ".report-filters", ".report-tabs"]) {
      expect(await page.locator(hidden).isVisible()).toBe(false);
    }
    await shot(page, "reports-print");
    await page.emulateMedia({ media: "screen" });
    expect(await page.locator(".report-print-header").isVisible()).toBe(false);

    // An empty tab exports as an empty CSV.
    await page.goto(`${server.url}/reportes?branch=${branchId}&from=2001-01-01&to=2001-01-31`);
    await page.locator(".report-summary").waitFor();
    await page.getByText("No existen registros para el período seleccionado.").waitFor();
    const empty = await download(page, "CSV");
    expect((await readFile(empty.path)).length).toBe(0);
  });

  it("fits a phone-sized window", async () => {
    const page = await signedIn(390);
    await page.goto(`${server.url}/reportes`);
    await page.locator(".report-summary").waitFor();
    await fitsWidth(page, page.locator(".report-table .card-body"));
    await shot(page, "reports-390");
  });
});
