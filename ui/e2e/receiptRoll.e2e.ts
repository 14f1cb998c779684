// In a browser there is no receipt printer of the till's own: the receipt prints on an 80 mm roll
// through the print dialog, one page as wide as the roll and as long as the receipt, while the
// A4 print stays as it was.
import { execFile } from "node:child_process";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { promisify } from "node:util";
import type { BrowserContext } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openBrowser, screenshotDir, startServer, type TestServer } from "./harness.ts";
import { signIn } from "./steps.ts";

let server: TestServer;
let businessId = "";
let saleId = "";
const open: BrowserContext[] = [];
const admin = { email: "rollo@papel.test", name: "Rosa Rollo", password: "clave-rollo-2026" };

beforeAll(async () => {
  server = await startServer();
  await server.addUser(admin.email, admin.name, admin.password);
  businessId = await server.addBusiness("Almacén Ñandú", "Ñandú SpA", admin.email);
  const seed = await server.seedAs(admin);
  const [branch] = await seed.select("branches", `select=id&business_id=eq.${businessId}`);
  const product = await seed.rpc("create_product", {
    target_business_id: businessId,
    target_category_id: null,
    target_internal_code: "QUE-1",
    target_barcode: "",
    target_name: "Queso mantecoso laminado de campo, bandeja familiar",
    target_brand: "",
    target_description: "",
    target_purchase_price: 3000,
    target_sale_price: 4990,
    target_minimum_stock: 0,
    target_unit_code: "unidad",
    target_branch_id: branch?.id ?? "",
    target_initial_stock: 10,
  });
  const [sale] = (await seed.rpc("create_sale_v2", {
    target_business_id: businessId,
    target_branch_id: branch?.id ?? "",
    target_customer_id: null,
    target_items: [{ product_id: product, quantity: 2 }],
    target_discount_amount: 0,
    target_payments: [{ method: "cash", amount: 9980, tendered: 10000 }],
    target_notes: "",
    target_operation_id: crypto.randomUUID(),
  })) as { sale_id: string }[];
  saleId = sale?.sale_id ?? "";
});

afterAll(async () => {
  await Promise.all(open.splice(0).map((context) => context.close()));
  await server?.stop();
});

describe("the receipt on an 80 mm roll", () => {
  it("prints one page 80 mm wide with the whole receipt, and A4 again afterwards", async () => {
    const session = await openBrowser(await server.newProfile(), { width: 1280, height: 800 });
    open.push(session.context);
    const { page } = session;
    await signIn(page, server.url, admin);
    await page.goto(`${server.url}/ventas/${saleId}/comprobante`);
    await page.locator(".receipt-paper").getByText("Almacén Ñandú").waitFor();
    // Outside the desktop program the printer's own button is not offered.
    expect(await page.getByRole("button", { name: "Imprimir boleta" }).count()).toBe(0);
    // The dialog itself cannot be driven: what it would print is taken while it would be open.
    await page.evaluate(() => {
      window.print = () => undefined;
    });
    await page.getByRole("button", { name: "Imprimir en 80 mm" }).click();
    const run = promisify(execFile);
    const roll = join(server.dir, "comprobante-80mm.pdf");
    await writeFile(roll, await page.pdf({ preferCSSPageSize: true, printBackground: true }));
    const { stdout: info } = await run("pdfinfo", [roll]);
    expect(info).toMatch(/Pages:\s+1\n/);
    // 80 mm is 226.77 points; the engine rounds the page to its own pixels.
    const width = Number(/Page size:\s+([\d.]+) x/.exec(info)?.[1]);
    expect(Math.abs(width - 226.77)).toBeLessThan(1);
    const { stdout: layout } = await run("pdftotext", ["-layout", roll, "-"]);
    const text = layout.replace(/\s+/g, " ");
    for (const expected of [
      "Almacén Ñandú",
      "COMPROBANTE",
      // The long name wraps in its column; the amounts stay on the paper beside it.
      "Queso mantecoso laminado de campo,",
      "2 $4.990 $9.980",
      "bandeja familiar",
      "Documento interno, no válido como boleta electrónica tributaria.",
    ]) {
      expect(text).toContain(expected);
    }
    await mkdir(screenshotDir, { recursive: true });
    await run("pdftoppm", [
      "-png",
      "-r",
      "110",
      "-singlefile",
      roll,
      join(screenshotDir, "receipt-80mm"),
    ]);

    await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));
    const a4 = join(server.dir, "comprobante-a4.pdf");
    await writeFile(a4, await page.pdf({ preferCSSPageSize: true, printBackground: true }));
    const { stdout: a4Info } = await run("pdfinfo", [a4]);
    expect(a4Info).toMatch(/Page size:\s+59[45]\.\d+ x 841\.\d+ pts \(A4\)/);
  });
});
