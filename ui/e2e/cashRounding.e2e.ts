// Cash to the nearest ten pesos at the counter, against a real server: a $1.996 sale paid in cash
// is asked $2.000, recorded with its rounding, and the receipt and the history say so.
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { openBrowser, startServer, type TestServer } from "./harness.ts";
import { says, signIn, watchRequests } from "./steps.ts";

let server: TestServer;
let businessId = "";
const open: BrowserContext[] = [];
const admin = { email: "marta@redondeo.test", name: "Marta Soto", password: "clave-marta-2026" };

beforeAll(async () => {
  server = await startServer();
  await server.addUser(admin.email, admin.name, admin.password);
  businessId = await server.addBusiness("Almacén La Esquina", "La Esquina SpA", admin.email);
  const seed = await server.seedAs(admin);
  const [branch] = await seed.select("branches", `select=id&business_id=eq.${businessId}`);
  await seed.rpc("create_product", {
    target_business_id: businessId,
    target_category_id: null,
    target_internal_code: "ACE-1",
    target_barcode: "",
    target_name: "Aceite de oliva",
    target_brand: "",
    target_description: "",
    target_purchase_price: 1200,
    target_sale_price: 1996,
    target_minimum_stock: 0,
    target_unit_code: "unidad",
    target_branch_id: branch?.id ?? "",
    target_initial_stock: 10,
  });
});

afterEach(async () => {
  await Promise.all(open.splice(0).map((context) => context.close()));
});

afterAll(async () => {
  await server?.stop();
});

async function signedIn() {
  const session = await openBrowser(await server.newProfile(), { width: 1280, height: 800 });
  open.push(session.context);
  await signIn(session.page, server.url, admin);
  return session.page;
}

function cart(page: Page) {
  return page.getByRole("complementary", { name: "Venta actual" });
}

describe("cash rounding at the counter", () => {
  it("rings up $1.996 in cash as $2.000 to pay, and the receipt shows the rounding", async () => {
    const page = await signedIn();
    await page.goto(`${server.url}/ventas`);
    await page.getByRole("heading", { name: "Punto de venta", level: 1 }).waitFor();
    await page.locator(".product-tile", { hasText: "Aceite de oliva" }).click();
    const panel = cart(page);
    await panel.getByText("Total a pagar en efectivo $2.000").waitFor();
    expect(await panel.locator(".sale-totals").innerText()).toBe(
      "Subtotal\n$1.996\nIVA (19%)\n$318,69\nTotal\n$1.996\nRedondeo (Ley 20.956)\n$4\nTotal a pagar en efectivo\n$2.000",
    );
    // The single cash line is filled with what cash pays; a card would pay the exact total.
    expect(await panel.getByLabel("Monto").inputValue()).toBe("2000");
    await panel.getByText("Asignado: $2.000 de $2.000").waitFor();
    await panel.getByLabel("Medio de pago").selectOption({ label: "Débito" });
    expect(await panel.getByLabel("Monto").inputValue()).toBe("1996");
    expect(await panel.getByText("Total a pagar en efectivo").count()).toBe(0);
    await panel.getByLabel("Medio de pago").selectOption({ label: "Efectivo" });
    expect(await panel.getByLabel("Monto").inputValue()).toBe("2000");
    await panel.getByLabel("Recibido").fill("5000");

    const sales = watchRequests(page, "/rpc/create_sale_v2");
    await panel.getByRole("button", { name: "Cobrar $1.996" }).click();
    await says(page, "Venta N° 1 completada. Vuelto: $3.000.");
    expect(sales[0]?.postDataJSON()).toMatchObject({
      target_payments: [{ method: "cash", amount: 2000, tendered: 5000 }],
    });

    await page.goto(`${server.url}/ventas/historial`);
    const row = page.locator("tbody tr", { hasText: "#1" });
    await row.getByText("Redondeo $4").waitFor();
    await row.getByRole("button", { name: "Ver comprobante" }).click();
    const payments = page.locator(".receipt-payments");
    await payments.getByText("Redondeo: $4").waitFor();
    expect(await payments.innerText()).toContain(
      "Efectivo: $2.000 · Recibido $5.000 · Vuelto $3.000",
    );
  });
});
