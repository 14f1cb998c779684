// Journeys through payment links: a charge made, its QR read back to the checkout address, paid
// and rejected on a phone, and the statuses the processor confirmed, against a real server.
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { openBrowser, screenshotDir, startServer, type TestServer } from "./harness.ts";
import { fitsWidth, says, shot, signIn, watchRequests } from "./steps.ts";

let server: TestServer;
let scratch = "";
const open: BrowserContext[] = [];

const admin = { email: "marta@panaderia.test", name: "Marta Soto", password: "clave-marta-2026" };
const shop = "Panadería La Espiga";

beforeAll(async () => {
  server = await startServer();
  await server.addUser(admin.email, admin.name, admin.password);
  await server.addBusiness(shop, `${shop} SpA`, admin.email);
  await mkdir(screenshotDir, { recursive: true });
  scratch = await mkdtemp(join(tmpdir(), "tendalia-pay-qr-"));
});

afterEach(async () => {
  await Promise.all(open.splice(0).map((context) => context.close()));
});

afterAll(async () => {
  await server?.stop();
  if (scratch) await rm(scratch, { recursive: true, force: true });
});

async function browser(width: number, height = 800) {
  const session = await openBrowser(await server.newProfile(), { width, height });
  open.push(session.context);
  return session;
}

async function signedIn(width = 1280) {
  const session = await browser(width);
  const { page } = session;
  await signIn(page, server.url, admin);
  await page.goto(`${server.url}/cobros-digitales`);
  await page.getByRole("heading", { name: "Cobros por link y QR", level: 1 }).waitFor();
  return session;
}

/** The QR image of the dialog, saved and read by a barcode reader. */
async function readQr(page: Page): Promise<string> {
  const image = page.getByRole("img", { name: "Código QR del cobro" });
  await image.waitFor();
  const size = await image.evaluate((img: HTMLImageElement) => [
    img.naturalWidth,
    img.naturalHeight,
  ]);
  expect(size).toEqual([360, 360]);
  const source = (await image.getAttribute("src")) ?? "";
  expect(source.startsWith("data:image/png;base64,")).toBe(true);
  const file = join(scratch, `qr-${Date.now()}.png`);
  await writeFile(file, Buffer.from(source.slice(source.indexOf(",") + 1), "base64"));
  const { stdout } = await promisify(execFile)("zbarimg", ["--raw", "-q", file]);
  return stdout.trim();
}

async function create(page: Page, description: string, amount: string) {
  await page.getByLabel("Descripción").fill(description);
  await page.getByLabel("Monto").fill(amount);
  const answer = page.waitForResponse((r) =>
    r.url().includes("/functions/v1/create-payment-request"),
  );
  await page.getByRole("button", { name: "Generar enlace y QR" }).click();
  return (await (await answer).json()) as { checkoutUrl: string; reference: string };
}

/** The checkout page on a phone: the payer's button, then what the page says. */
async function decideOnPhone(address: string, button: "Pagar" | "Rechazar") {
  const { page } = await browser(390, 760);
  await page.goto(address);
  await page.getByRole("button", { name: button }).waitFor();
  await fitsWidth(page);
  if (button === "Pagar") await shot(page, "payments-checkout-390");
  await page.getByRole("button", { name: button }).click();
  return page;
}

function row(page: Page, description: string) {
  return page.locator(".payments-row").filter({ hasText: description });
}

describe("payment links", () => {
  it("makes a charge, shares its QR, and shows what the processor confirmed", async () => {
    const { page, context } = await signedIn();
    await page.getByText("Aún no hay cobros digitales.").waitFor();
    await page.getByText("La creación de cobros requiere internet.", { exact: false }).waitFor();

    // The form's own rules stop a zero amount and a one-letter description before any call.
    const sent = watchRequests(page, "/functions/v1/create-payment-request");
    await page.getByLabel("Descripción").fill("P");
    await page.getByLabel("Monto").fill("0");
    await page.getByRole("button", { name: "Generar enlace y QR" }).click();
    expect(
      await page.getByLabel("Monto").evaluate((input: HTMLInputElement) => input.validity.valid),
    ).toBe(false);
    expect(sent).toHaveLength(0);

    // A charge past the largest amount reaches the server, which says why in its own words.
    await create(page, "Pedido enorme", "1000000000000");
    await says(page, /^El monto debe ser un número entero de pesos/);
    expect(await page.getByLabel("Descripción").inputValue()).toBe("Pedido enorme");

    const charge = await create(page, "Pedido 1042", "25000");
    expect(sent.at(-1)?.postDataJSON()).toMatchObject({
      amount: 25000,
      description: "Pedido 1042",
      payerEmail: null,
    });
    const dialog = page.getByRole("dialog", { name: "Cobro listo para compartir" });
    await dialog.waitFor();
    expect(await dialog.locator(".payments-summary").innerText()).toMatch(
      /Referencia COB-000001\s+Descripción Pedido 1042\s+Total \$25\.000/,
    );
    expect(await readQr(page)).toBe(charge.checkoutUrl);
    expect(charge.checkoutUrl.startsWith(`${server.url}/pagos/sandbox/`)).toBe(true);
    // The test processor says so wherever its charges show.
    await dialog.getByText("Prueba: no se mueve dinero").waitFor();
    await shot(page, "payments-share-1280");

    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: server.url });
    await dialog.getByRole("button", { name: "Copiar enlace" }).click();
    await dialog.getByText("Enlace copiado.").waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(charge.checkoutUrl);

    await context.route("https://wa.me/**", (route) => route.fulfill({ body: "ok" }));
    const [whatsapp] = await Promise.all([
      context.waitForEvent("page"),
      dialog.getByRole("button", { name: "WhatsApp" }).click(),
    ]);
    await whatsapp.waitForLoadState();
    const shared = new URL(whatsapp.url());
    expect(shared.origin + shared.pathname).toBe("https://wa.me/");
    expect(shared.searchParams.get("text")).toBe(
      `Pedido 1042: paga $25.000 de forma segura aquí: ${charge.checkoutUrl}`,
    );
    await whatsapp.close();
    const [trial] = await Promise.all([
      context.waitForEvent("page"),
      dialog.getByRole("button", { name: "Probar pago" }).click(),
    ]);
    await trial.waitForLoadState();
    expect(trial.url()).toBe(charge.checkoutUrl);
    await trial.close();

    await dialog.getByRole("button", { name: "Terminar" }).click();
    await dialog.waitFor({ state: "detached" });
    expect(await page.getByLabel("Descripción").inputValue()).toBe("");
    expect(await page.getByLabel("Monto").inputValue()).toBe("");
    const first = row(page, "Pedido 1042");
    await first.getByText("Pendiente").waitFor();
    expect(await page.locator(".payments-row").first().textContent()).toContain("Pedido 1042");
    expect(await first.textContent()).toContain("COB-000001 · ");
    await first.getByText("Prueba: no se mueve dinero").waitFor();
    // The refused charge was never recorded.
    expect(await row(page, "Pedido enorme").count()).toBe(0);

    // Shown again from the list, the same checkout.
    await first.getByRole("button", { name: "Ver QR" }).click();
    await dialog.waitFor();
    expect(await readQr(page)).toBe(charge.checkoutUrl);
    await dialog.getByRole("button", { name: "Cerrar" }).click();
    await dialog.waitFor({ state: "detached" });

    // The payer pays on a phone; the status changes only once the list is read again.
    const phone = await decideOnPhone(charge.checkoutUrl, "Pagar");
    expect(await phone.getByText("Prueba: no se mueve dinero").count()).toBe(1);
    await phone.getByText("Pago aprobado.", { exact: false }).waitFor();
    expect(await phone.getByText("$25.000").count()).toBe(1);
    expect(await phone.getByText(shop).count()).toBe(1);
    await first.getByText("Pendiente").waitFor();
    await page.getByRole("button", { name: "Actualizar estados" }).click();
    await first.getByText("Pagado").waitFor();
    expect(await first.getByRole("button", { name: "Ver QR" }).count()).toBe(0);

    // A second charge, rejected.
    const second = await create(page, "Seña torta", "1200");
    await dialog.waitFor();
    await dialog.getByRole("button", { name: "Terminar" }).click();
    const rejecting = await decideOnPhone(second.checkoutUrl, "Rechazar");
    await rejecting.getByText("Pago rechazado.").waitFor();
    await page.getByRole("button", { name: "Actualizar estados" }).click();
    await row(page, "Seña torta").getByText("Rechazado").waitFor();
    expect(await row(page, "Seña torta").getByRole("button", { name: "Ver QR" }).count()).toBe(0);
    await first.getByText("Pagado").waitFor();
    await shot(page, "payments-1280");
  });

  it("asks for a connection before making a charge, and fits a phone", async () => {
    const { page, context } = await signedIn(390);
    await page.locator(".payments-row").first().waitFor();
    const sent = watchRequests(page, "/functions/v1/create-payment-request");
    await context.setOffline(true);
    await page.getByLabel("Descripción").fill("Pedido sin red");
    await page.getByLabel("Monto").fill("5000");
    await page.getByRole("button", { name: "Generar enlace y QR" }).click();
    await says(page, "Necesitas conexión para generar un enlace de pago.");
    expect(sent).toHaveLength(0);
    await context.setOffline(false);
    await fitsWidth(page, page.locator(".card-body"));
    await shot(page, "payments-390");
  });
});
