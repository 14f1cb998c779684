// The receipt sent to the customer from the counter, against a real server: after a checkout,
// "Enviar por correo" puts a message with the receipt's PDF in the outbox, and "Enviar por WhatsApp"
// opens WhatsApp's address with the receipt's public address in its text.
import { readFile, readdir } from "node:fs/promises";
import { join } from "node:path";
import type { BrowserContext } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { openBrowser, startServer, type TestServer } from "./harness.ts";
import { says, signIn } from "./steps.ts";

let server: TestServer;
let businessId = "";
const open: BrowserContext[] = [];
const admin = { email: "rosa@boletas.test", name: "Rosa Pérez", password: "clave-rosa-2026" };

beforeAll(async () => {
  server = await startServer();
  await server.addUser(admin.email, admin.name, admin.password);
  businessId = await server.addBusiness("Almacén Rosa", "Almacén Rosa SpA", admin.email);
  const seed = await server.seedAs(admin);
  const [branch] = await seed.select("branches", `select=id&business_id=eq.${businessId}`);
  await seed.rpc("create_product", {
    target_business_id: businessId,
    target_category_id: null,
    target_internal_code: "TE-1",
    target_barcode: "",
    target_name: "Té verde",
    target_brand: "",
    target_description: "",
    target_purchase_price: 500,
    target_sale_price: 1000,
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

/** The outbox's message to `to`, waiting for the sender to write it. */
async function mailTo(to: string): Promise<string> {
  const outbox = join(server.dir, "mail");
  for (const deadline = Date.now() + 15_000; Date.now() < deadline;) {
    for (const name of (await readdir(outbox).catch(() => [] as string[])).filter((n) =>
      n.endsWith(".eml"),
    )) {
      const message = await readFile(join(outbox, name), "utf8");
      if (message.includes(`To: ${to}\r\n`)) return message;
    }
    await new Promise((wake) => setTimeout(wake, 100));
  }
  throw new Error(`no message to ${to}`);
}

describe("sending the receipt from the counter", () => {
  it("mails the receipt after a checkout and opens WhatsApp with its address", async () => {
    const session = await openBrowser(await server.newProfile(), { width: 1280, height: 800 });
    open.push(session.context);
    const { page, context } = session;
    await signIn(page, server.url, admin);
    await page.goto(`${server.url}/ventas`);
    await page.getByRole("heading", { name: "Punto de venta", level: 1 }).waitFor();
    await page.locator(".product-tile", { hasText: "Té verde" }).click();
    const cart = page.getByRole("complementary", { name: "Venta actual" });
    await cart.getByLabel("Medio de pago").selectOption({ label: "Débito" });
    await cart.getByRole("button", { name: "Cobrar $1.000" }).click();
    await says(page, /Venta N° 1 completada/);

    await page.getByRole("button", { name: "Enviar por correo" }).click();
    const dialog = page.getByRole("dialog", { name: "Enviar por correo" });
    await dialog.getByLabel("Correo del cliente").fill("vecina@correo.test");
    await dialog.getByRole("button", { name: "Enviar" }).click();
    await says(page, "Comprobante enviado a vecina@correo.test.");
    const message = await mailTo("vecina@correo.test");
    expect(message).toMatch(/Content-Type: application\/pdf; name="comprobante-1\.pdf"/);
    const address = /https?:\/\/\S+\/boleta\/[A-Za-z0-9_-]+/.exec(message)?.[0] ?? "";
    expect(address).not.toBe("");

    // WhatsApp itself is not reached from the tests: its address is answered here.
    await context.route("https://wa.me/**", (route) => route.fulfill({ body: "WhatsApp" }));
    const popup = context.waitForEvent("page");
    await page.getByRole("button", { name: "Enviar por WhatsApp" }).click();
    const whatsapp = await popup;
    await whatsapp.waitForURL(/^https:\/\/wa\.me\//);
    const opened = new URL(whatsapp.url());
    expect(opened.pathname).toBe("/");
    expect(opened.searchParams.get("text")).toBe(`Comprobante N° 1 de Almacén Rosa: ${address}`);
    expect(whatsapp.url()).toContain(encodeURIComponent(address));
  });
});
