// Journeys of tax documents reaching the authority, against a real server whose sandbox tax
// authority works by hand (each document waits on its page /sii-sandbox/): a rejection decided
// there reaches the sales history's document column and its filter "Documentos rechazados", the
// dashboard warns of it, and "Reenviar" after fixing the emitter data ends in "Aceptado".
import { execFile } from "node:child_process";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { promisify } from "node:util";
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { openBrowser, startServer, type Seeding, type TestServer } from "./harness.ts";
import { shot, signIn } from "./steps.ts";

const run = promisify(execFile);
let server: TestServer;
let seed: Seeding;
let businessId = "";
let branchId = "";
let productId = "";
const open: BrowserContext[] = [];
const admin = { email: "ines@sur.test", name: "Inés Soto", password: "clave-ines-2026" };
const businessRut = "76086428-5";

async function signedIn() {
  const session = await openBrowser(await server.newProfile(), { width: 1280, height: 900 });
  open.push(session.context);
  await signIn(session.page, server.url, admin);
  return session;
}

async function certificateBase64(password: string): Promise<string> {
  const base = join(server.dir, "firma");
  await run("openssl", [
    "req",
    "-x509",
    "-newkey",
    "rsa:2048",
    "-nodes",
    "-keyout",
    `${base}.key`,
    "-out",
    `${base}.crt`,
    "-days",
    "200",
    "-subj",
    "/CN=Ines Soto/C=CL",
  ]);
  await run("openssl", [
    "pkcs12",
    "-export",
    "-inkey",
    `${base}.key`,
    "-in",
    `${base}.crt`,
    "-out",
    `${base}.p12`,
    "-passout",
    `pass:${password}`,
  ]);
  return (await readFile(`${base}.p12`)).toString("base64");
}

async function settings(giro: string) {
  await seed.rpc("update_tax_settings", {
    target_business_id: businessId,
    target_giro: giro,
    target_acteco: [472101],
    target_address: "Av. Libertad 540",
    target_comuna: "Chillán",
    target_resolution_number: 0,
    target_resolution_date: "2026-01-05",
    target_environment: "certification",
    target_enabled: true,
  });
}

async function sell() {
  await seed.rpc("create_sale_v2", {
    target_business_id: businessId,
    target_branch_id: branchId,
    target_items: [{ product_id: productId, quantity: 1 }],
    target_discount_amount: 0,
    target_payments: [{ method: "debit_card", amount: 3500, tendered: 0 }],
    target_notes: "",
    target_operation_id: crypto.randomUUID(),
  });
}

/** The sandbox's row of a folio, once the document reached it. */
async function sandboxRow(page: Page, folio: number) {
  const row = page.locator(`tr[data-folio="${folio}"]`);
  for (let i = 0; i < 60 && (await row.count()) === 0; i++) {
    await page.waitForTimeout(500);
    await page.reload();
  }
  return row;
}

/** Reloads until the text shows: the sender learns of decisions by asking, not told. */
async function showsAfterReload(page: Page, text: string | RegExp) {
  for (let i = 0; i < 60; i++) {
    if ((await page.getByText(text).count()) > 0) return;
    await page.waitForTimeout(500);
    await page.reload();
  }
  await page.getByText(text).first().waitFor({ timeout: 1000 });
}

beforeAll(async () => {
  server = await startServer({
    taxAuthority: "sandbox-manual",
    extraArgs: ["--tax-send-pause-ms", "300"],
  });
  await server.addUser(admin.email, admin.name, admin.password);
  const printed = await server.cli([
    "business",
    "add",
    "--trade-name",
    "Almacén Sur",
    "--legal-name",
    "Almacén Sur SpA",
    "--rut",
    businessRut,
    "--admin",
    admin.email,
  ]);
  businessId =
    /[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/i.exec(printed)?.[0] ?? "";
  seed = await server.seedAs(admin);
  const [branch] = await seed.select("branches", `select=id&business_id=eq.${businessId}`);
  branchId = branch?.id ?? "";
  productId = (await seed.rpc("create_product", {
    target_business_id: businessId,
    target_category_id: null,
    target_internal_code: "CAF-1",
    target_barcode: "",
    target_name: "Café molido",
    target_brand: "",
    target_description: "",
    target_purchase_price: 2000,
    target_sale_price: 3500,
    target_minimum_stock: 0,
    target_unit_code: "unidad",
    target_branch_id: branchId,
    target_initial_stock: 50,
  })) as string;
  await seed.rpc("upload_tax_certificate", {
    target_business_id: businessId,
    target_certificate_base64: await certificateBase64("clave-firma"),
    target_password: "clave-firma",
    target_signer_rut: "12.345.678-5",
  });
  const caf = await server.cli([
    "tax",
    "sandbox-caf",
    "--rut",
    businessRut,
    "--legal-name",
    "Almacen Sur SpA",
    "--type",
    "39",
    "--from",
    "1",
    "--to",
    "40",
  ]);
  await seed.rpc("upload_folio_authorization", {
    target_business_id: businessId,
    target_caf_xml: caf,
  });
  await settings("Venta al por menor de alimentos");
});

afterEach(async () => {
  await Promise.all(open.splice(0).map((context) => context.close()));
});

afterAll(async () => {
  await server?.stop();
});

describe("tax documents reaching the authority", () => {
  it("show a rejection decided on the sandbox's page, warn of it, and are sent again", async () => {
    await sell();
    await sell();
    const { page } = await signedIn();

    // The sandbox authority's page: one document rejected with its reason, the other accepted.
    await page.goto(`${server.url}/sii-sandbox/`);
    const first = await sandboxRow(page, 1);
    await first.getByLabel("Motivo").fill("Giro del emisor no corresponde");
    await first.getByRole("button", { name: "Rechazar" }).click();
    const second = await sandboxRow(page, 2);
    await second.getByRole("button", { name: "Aceptar", exact: true }).click();
    await page.getByText("Rechazado: Giro del emisor no corresponde").waitFor();
    await shot(page, "sii-sandbox-decisions");

    // The sales history's document column.
    await page.goto(`${server.url}/ventas/historial`);
    await showsAfterReload(page, "Giro del emisor no corresponde");
    const rejectedRow = page.locator("tr", { hasText: "Boleta electrónica N° 1" });
    await expect(rejectedRow.getByText("Rechazado", { exact: true }).count()).resolves.toBe(1);
    const acceptedRow = page.locator("tr", { hasText: "Boleta electrónica N° 2" });
    await showsAfterReload(page, "Aceptado");
    await expect(acceptedRow.getByText("Aceptado", { exact: true }).count()).resolves.toBe(1);
    await shot(page, "sales-history-document-column");

    // The dashboard's warning, which leads to the filter.
    await page.goto(`${server.url}/`);
    await page.getByText("1 documento tributario fue rechazado por el SII.").waitFor();
    await page.getByRole("link", { name: "Ver documentos rechazados" }).click();
    const rejectedCard = page.locator("section", { hasText: "Documentos rechazados" }).last();
    await rejectedCard.getByText("Giro del emisor no corresponde").waitFor();
    await shot(page, "sales-history-rejected-filter");

    // The shop fixes the emitter data, then "Reenviar": a new folio, never the rejected one.
    await settings("Venta al por menor de alimentos y bebidas");
    await rejectedCard.getByRole("button", { name: "Reenviar" }).click();
    await page.getByText("Boleta electrónica N° 1 reenviada con un folio nuevo.").waitFor();
    await page.getByText("No hay documentos rechazados por el SII.").waitFor();

    await page.goto(`${server.url}/sii-sandbox/`);
    const resent = await sandboxRow(page, 3);
    await resent.getByRole("button", { name: "Aceptar", exact: true }).click();

    await page.goto(`${server.url}/ventas/historial`);
    const resentRow = page.locator("tr", { hasText: "Boleta electrónica N° 3" });
    for (let i = 0; i < 60; i++) {
      if ((await resentRow.getByText("Aceptado", { exact: true }).count()) > 0) break;
      await page.waitForTimeout(500);
      await page.reload();
    }
    await expect(resentRow.getByText("Aceptado", { exact: true }).count()).resolves.toBe(1);
    await expect(page.getByText("Boleta electrónica N° 1", { exact: true }).count()).resolves.toBe(
      0,
    );
    await page.goto(`${server.url}/`);
    await page.getByText("Resumen del negocio", { exact: false }).first().waitFor();
    await expect(page.getByText(/rechazados? por el SII/).count()).resolves.toBe(0);
  });
});
