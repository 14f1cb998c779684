// Scale labels at the counter, against a real server: the administrator sets the prefix the scales
// use, a weight label scanned and one typed in the search add the meat by its weight, and the sale
// goes out with that weight; a bad check digit and a product sold by the unit are refused.
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { openBrowser, startServer, type TestServer } from "./harness.ts";
import { says, shot, signIn, watchRequests } from "./steps.ts";

let server: TestServer;
let businessId = "";
const open: BrowserContext[] = [];
const admin = { email: "lucho@carniceria.test", name: "Luis Rojas", password: "clave-lucho-2026" };

// Prefix 20, product code 01234, weight in grams, check digit.
const weighed1235 = "2001234012355";
const weighed500 = "2001234005005";
const badCheckDigit = "2001234012356";
// Product code 00077 (bread, sold by the unit), 250 g.
const breadByWeight = "2000077002509";

beforeAll(async () => {
  server = await startServer();
  await server.addUser(admin.email, admin.name, admin.password);
  businessId = await server.addBusiness("Carnicería Don Lucho", "Lucho SpA", admin.email);
  const seed = await server.seedAs(admin);
  const [branch] = await seed.select("branches", `select=id&business_id=eq.${businessId}`);
  const product = (name: string, code: string, unit: string, price: number) =>
    seed.rpc("create_product", {
      target_business_id: businessId,
      target_category_id: null,
      target_internal_code: code,
      target_barcode: "",
      target_name: name,
      target_brand: "",
      target_description: "",
      target_purchase_price: 1000,
      target_sale_price: price,
      target_minimum_stock: 0,
      target_unit_code: unit,
      target_branch_id: branch?.id ?? "",
      target_initial_stock: 20,
    });
  // Recorded without the zero the scale prints in front of it.
  await product("Posta negra", "1234", "kg", 8000);
  await product("Pan amasado", "00077", "unidad", 200);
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

async function scan(page: Page, code: string) {
  await page.getByRole("button", { name: "Escanear producto" }).click();
  const scanner = page.getByRole("dialog", { name: "Escanear código" });
  await scanner.getByLabel("Escribir código").fill(code);
  await scanner.getByRole("button", { name: "Buscar producto" }).click();
}

describe("scale labels at the counter", () => {
  it("sets the scales' prefix, sells meat by its label's weight, refuses bad labels", async () => {
    const page = await signedIn();
    await page.goto(`${server.url}/configuracion`);
    const card = page.locator(".card", { hasText: "Etiquetas de balanza" });
    await card.getByRole("checkbox", { name: "20" }).check();
    expect(await card.getByLabel("Dígitos del código de producto").inputValue()).toBe("5");
    expect(await card.getByLabel("La etiqueta indica").inputValue()).toBe("weight");
    await page.getByRole("button", { name: "Guardar cambios" }).first().click();
    await says(page, "Configuración guardada correctamente.");
    await card.scrollIntoViewIfNeeded();
    await shot(page, "settings-scale-labels-1280");

    await page.getByRole("link", { name: "Punto de venta" }).click();
    await page.getByRole("heading", { name: "Punto de venta", level: 1 }).waitFor();
    const panel = page.getByRole("complementary", { name: "Venta actual" });
    const line = panel.locator(".cart-line", { hasText: "Posta negra" });

    // By the scanner: 1.235 kg at $8.000 the kilo.
    await scan(page, weighed1235);
    await says(page, "Posta negra agregado a la venta (1,235 kg).");
    expect(await line.locator(".cart-line-quantity").innerText()).toBe("1,235");
    expect(await line.locator(".cart-line-total").innerText()).toBe("$9.880");

    // Typed in the counter's search (as a scanner that types does), ended with Enter.
    const search = page.getByPlaceholder("Buscar producto o código");
    await search.fill(weighed500);
    await search.press("Enter");
    await says(page, "Posta negra agregado a la venta (0,5 kg).");
    expect(await search.inputValue()).toBe("");
    expect(await line.locator(".cart-line-quantity").innerText()).toBe("1,735");
    expect(await line.locator(".cart-line-total").innerText()).toBe("$13.880");

    await search.fill(badCheckDigit);
    await search.press("Enter");
    await says(
      page,
      `La etiqueta de balanza ${badCheckDigit} no es válida: su dígito verificador no corresponde. Vuelve a escanearla o escribe el código completo.`,
    );
    await scan(page, breadByWeight);
    await says(
      page,
      "Pan amasado no se vende por peso: no se puede agregar con una etiqueta de peso.",
    );
    expect(await panel.locator(".cart-line").count()).toBe(1);
    await shot(page, "pos-scale-label-1280");

    // The server charges the weight the labels gave.
    const sales = watchRequests(page, "/rpc/create_sale_v2");
    await panel.getByLabel("Recibido").fill("20000");
    await panel.getByRole("button", { name: "Cobrar $13.880" }).click();
    await says(page, "Venta N° 1 completada. Vuelto: $6.120.");
    expect(sales[0]?.postDataJSON()).toMatchObject({
      target_items: [{ quantity: 1.735 }],
    });

    // The counter kept the settings: with the server's answer lost, labels still read.
    await page.route("**/rpc/get_business_settings", (route) => route.abort());
    await page.reload();
    await page.getByRole("heading", { name: "Punto de venta", level: 1 }).waitFor();
    await page.locator(".product-tile", { hasText: "Posta negra" }).waitFor();
    await scan(page, weighed500);
    await says(page, "Posta negra agregado a la venta (0,5 kg).");
    expect(await line.locator(".cart-line-quantity").innerText()).toBe("0,5");
  });
});
