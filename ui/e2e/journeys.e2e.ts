import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import type { BrowserContext, Locator, Page, Request } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { openBrowser, screenshotDir, startServer, type TestServer } from "./harness.ts";

let server: TestServer;
let businessA = "";
const open: BrowserContext[] = [];

const admin = { email: "ana@almacen.test", name: "Ana Rojas", password: "clave-ana-2026" };
const cashier = { email: "caja@almacen.test", name: "Carlos Caja", password: "clave-caja-2026" };
const newcomer = {
  email: "nuevo@verduleria.test",
  name: "Nico Nuevo",
  password: "clave-nico-2026",
};

beforeAll(async () => {
  server = await startServer();
  await server.addUser(admin.email, admin.name, admin.password);
  await server.addUser(cashier.email, cashier.name, cashier.password);
  await server.addUser(newcomer.email, newcomer.name, newcomer.password);
  businessA = await server.addBusiness("Almacén Norte", "Almacén Norte SpA", admin.email);
  await server.addBusiness("Ferretería Sur", "Ferretería Sur Ltda", admin.email);
  await server.addMember(businessA, cashier.email, "cashier");
  await mkdir(screenshotDir, { recursive: true });
});

afterEach(async () => {
  await Promise.all(open.splice(0).map((context) => context.close()));
});

afterAll(async () => {
  await server?.stop();
});

async function browser(viewport?: { width: number; height: number }, profile?: string) {
  const session = await openBrowser(profile ?? (await server.newProfile()), viewport);
  open.push(session.context);
  return session;
}

/** Every request whose address contains `part`, from now on. */
function watchRequests(page: Page, part: string): Request[] {
  const seen: Request[] = [];
  page.on("request", (request) => {
    if (request.url().includes(part)) seen.push(request);
  });
  return seen;
}

async function shows(locator: Locator, text: string) {
  await locator.filter({ hasText: text }).first().waitFor();
  expect(await locator.first().textContent()).toBe(text);
}

function message(page: Page) {
  return page.locator(".message-area");
}

async function signIn(page: Page, user: { email: string; password: string }) {
  if (!page.url().endsWith("/iniciar-sesion")) await page.goto(`${server.url}/iniciar-sesion`);
  await page.getByLabel("Correo electrónico").fill(user.email);
  await page.getByLabel("Contraseña").fill(user.password);
  await page.getByRole("button", { name: "Ingresar" }).click();
  // The switcher is in the top bar at every width (the sidebar is a closed drawer on narrow ones).
  await page.getByRole("combobox", { name: "Negocio activo" }).waitFor();
}

async function menuLabels(page: Page) {
  return page
    .getByRole("navigation", { name: "Menú principal" })
    .getByRole("link")
    .allTextContents();
}

async function shot(page: Page, name: string) {
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: join(screenshotDir, `${name}.png`) });
}

describe("signing in", () => {
  it("checks the fields before any request, shows the server's refusal, and lands on /", async () => {
    const { page } = await browser();
    // A signed-in route sends nobody to the sign-in screen, replacing the history entry.
    await page.goto(`${server.url}/usuarios`);
    await page.waitForURL(`${server.url}/iniciar-sesion`);
    await page.getByRole("heading", { name: "Inicia sesión" }).waitFor();
    await shot(page, "sign-in-1280");

    const tokenCalls = watchRequests(page, "/auth/v1/token");
    const recoverCalls = watchRequests(page, "/auth/v1/recover");
    const email = page.getByLabel("Correo electrónico");
    const password = page.getByLabel("Contraseña");

    await email.fill("ana@almacen");
    await password.fill("123");
    await page.getByRole("button", { name: "Ingresar" }).click();
    await shows(message(page), "Ingresa un correo válido.");

    await email.fill(admin.email);
    await password.fill("1234567");
    await page.getByRole("button", { name: "Ingresar" }).click();
    await shows(message(page), "La contraseña debe tener al menos 8 caracteres.");

    await email.fill("");
    await page.getByRole("button", { name: "¿Olvidaste tu contraseña?" }).click();
    await shows(message(page), "Escribe primero tu correo electrónico.");
    expect(tokenCalls).toHaveLength(0);
    expect(recoverCalls).toHaveLength(0);

    // The server's own wording reaches the screen unchanged.
    await email.fill(admin.email);
    await password.fill("no-es-la-clave");
    const refusal = page.waitForResponse((answer) => answer.url().includes("/auth/v1/token"));
    await page.getByRole("button", { name: "Ingresar" }).click();
    const body = (await (await refusal).json()) as { message?: string; msg?: string };
    const serverText = body.msg ?? body.message ?? "";
    expect(serverText).not.toBe("");
    await shows(message(page), serverText);

    // A recovery request for a valid address answers the success sentence and mails a link.
    await email.fill(cashier.email);
    await page.getByRole("button", { name: "¿Olvidaste tu contraseña?" }).click();
    await shows(message(page), "Enviamos las instrucciones para restablecer tu contraseña.");
    expect(await server.mailedLink(cashier.email)).toContain("type=recovery");

    const events = watchRequests(page, "/rpc/record_session_event");
    await email.fill(admin.email);
    await password.fill(admin.password);
    await page.getByRole("button", { name: "Ingresar" }).click();
    await page.getByRole("heading", { name: "Almacén Norte" }).waitFor();
    expect(events.map((request) => request.postDataJSON())).toEqual([{ target_action: "login" }]);
    expect(new URL(page.url()).pathname).toBe("/");
    expect(await page.getByRole("combobox", { name: "Negocio activo" }).inputValue()).toBe(
      businessA,
    );
  });

  it("sends an unknown path to / and then to the sign-in screen", async () => {
    const { page } = await browser();
    await page.goto(`${server.url}/no/existe`);
    await page.waitForURL(`${server.url}/iniciar-sesion`);
    // Both hops replaced the history entry: going back leaves the interface.
    await page.goBack();
    expect(page.url()).toBe("about:blank");
  });

  it("keeps the session across a restart and ends it on sign-out", async () => {
    const profile = await server.newProfile();
    const first = await browser(undefined, profile);
    await signIn(first.page, admin);
    await first.context.close();
    open.splice(open.indexOf(first.context), 1);

    const second = await browser(undefined, profile);
    await second.page.goto(`${server.url}/`);
    await second.page.getByRole("heading", { name: "Almacén Norte" }).waitFor();
    // The sign-out is recorded while the session still exists, then the session ends.
    const calls = watchRequests(second.page, "/");
    await second.page.getByRole("button", { name: "Cerrar sesión" }).click();
    await second.page.waitForURL(`${server.url}/iniciar-sesion`);
    const paths = calls.map((request) => new URL(request.url()).pathname);
    const recorded = paths.indexOf("/rest/v1/rpc/record_session_event");
    expect(recorded).toBeGreaterThanOrEqual(0);
    expect(paths.indexOf("/auth/v1/logout")).toBeGreaterThan(recorded);
    expect(calls[recorded]?.postDataJSON()).toEqual({ target_action: "logout" });
    await second.page.goto(`${server.url}/configuracion`);
    await second.page.waitForURL(`${server.url}/iniciar-sesion`);
  });
});

describe("the workspace of an administrator", () => {
  it("switches business, saves settings and shows the new name without reloading", async () => {
    const { page } = await browser();
    await signIn(page, admin);
    await shot(page, "shell-dashboard-1280");
    const switcher = page.getByRole("combobox", { name: "Negocio activo" });
    expect(await switcher.locator("option").allTextContents()).toEqual([
      "Almacén Norte",
      "Ferretería Sur",
    ]);
    await switcher.selectOption({ label: "Ferretería Sur" });
    await page.getByRole("heading", { name: "Ferretería Sur" }).waitFor();

    await page.getByRole("link", { name: "Configuración" }).click();
    await page.getByRole("heading", { name: "Configuración" }).waitFor();
    const tradeName = page.getByLabel("Nombre comercial");
    expect(await tradeName.inputValue()).toBe("Ferretería Sur");
    await page.evaluate(() => {
      (window as unknown as { sameDocument: boolean }).sameDocument = true;
    });

    const saves = watchRequests(page, "/rpc/update_business_settings");
    const vat = page.getByLabel("Tasa de IVA (%)");
    for (const refused of ["19.555", "101"]) {
      await vat.fill(refused);
      await page.getByRole("button", { name: "Guardar cambios" }).first().click();
      expect(await vat.evaluate((field: HTMLInputElement) => field.validity.valid)).toBe(false);
    }
    expect(saves).toHaveLength(0);

    await vat.fill("19.5");
    await tradeName.fill("Ferretería Sur Express");
    await page.getByLabel("RUT", { exact: true }).fill("");
    await shot(page, "settings-1280");
    await page.getByRole("button", { name: "Guardar cambios" }).first().click();
    await shows(message(page), "Configuración guardada correctamente.");
    expect(saves).toHaveLength(1);
    expect(saves[0]?.postDataJSON()).toMatchObject({
      target_trade_name: "Ferretería Sur Express",
      target_vat_rate: 19.5,
      target_rut: "",
    });
    await switcher
      .locator("option", { hasText: "Ferretería Sur Express" })
      .waitFor({ state: "attached" });
    expect(await switcher.locator("option:checked").textContent()).toBe("Ferretería Sur Express");
    expect(
      await page.evaluate(() => (window as unknown as { sameDocument?: boolean }).sameDocument),
    ).toBe(true);

    // What was saved is what the backend answers on the next visit.
    await page.reload();
    await switcher.selectOption({ label: "Ferretería Sur Express" });
    await page.getByRole("link", { name: "Configuración" }).click();
    await page.getByRole("heading", { name: "Configuración" }).waitFor();
    expect(await page.getByLabel("Tasa de IVA (%)").inputValue()).toBe("19.5");
  });

  it("invites a user whose e-mailed link sets a password that signs in", async () => {
    const { page } = await browser();
    await signIn(page, admin);
    await page.getByRole("link", { name: "Usuarios" }).click();
    await page.getByRole("heading", { name: "Usuarios y accesos" }).waitFor();
    await page.getByRole("cell", { name: cashier.email }).waitFor();

    const creations = watchRequests(page, "/functions/v1/create-business-user");
    await page.getByRole("button", { name: "Nuevo usuario" }).click();
    const dialog = page.getByRole("dialog", { name: "Crear usuario" });
    expect(await dialog.getByLabel("Rol").inputValue()).toBe("admin");
    await dialog.getByLabel("Nombre completo").fill("N");
    await dialog.getByLabel("Correo electrónico").fill("nora@almacen.test");
    await dialog.getByRole("button", { name: "Crear usuario" }).click();
    expect(creations).toHaveLength(0);

    await dialog.getByLabel("Nombre completo").fill("Nora Núñez");
    await dialog.getByLabel("Rol").selectOption({ label: "Vendedor o cajero" });
    await shot(page, "dialog-1280");
    await dialog.getByRole("button", { name: "Crear usuario" }).click();
    await shows(
      message(page),
      "Invitación enviada. El usuario recibirá un correo para definir su contraseña.",
    );
    await dialog.waitFor({ state: "detached" });
    await page.getByRole("cell", { name: "nora@almacen.test" }).waitFor();

    // The same address again: the server's sentence shows in the dialog, which keeps the values.
    await page.getByRole("button", { name: "Nuevo usuario" }).click();
    expect(await dialog.getByLabel("Nombre completo").inputValue()).toBe("");
    await dialog.getByLabel("Nombre completo").fill("Nora Núñez");
    await dialog.getByLabel("Correo electrónico").fill("nora@almacen.test");
    const refusal = page.waitForResponse((answer) => answer.url().includes("create-business-user"));
    await dialog.getByRole("button", { name: "Crear usuario" }).click();
    const refused = await refusal;
    expect(refused.ok()).toBe(false);
    const { error } = (await refused.json()) as { error: string };
    await shows(dialog.locator(".message-area"), error);
    expect(await dialog.getByLabel("Correo electrónico").inputValue()).toBe("nora@almacen.test");

    // The first mail was lost: the pending row sends it again, with a new link.
    await dialog.getByRole("button", { name: "Cancelar" }).click();
    await dialog.waitFor({ state: "detached" });
    const first = await server.mailedLink("nora@almacen.test");
    await page
      .getByRole("row", { name: /nora@almacen\.test/ })
      .getByRole("button", { name: "Reenviar invitación" })
      .click();
    await shows(
      message(page),
      "Invitación enviada. El usuario recibirá un correo para definir su contraseña.",
    );
    let link = first;
    for (let tries = 0; link === first && tries < 100; tries++) {
      await new Promise((wake) => setTimeout(wake, 100));
      link = await server.mailedLink("nora@almacen.test");
    }
    expect(link).not.toBe(first);

    // Opening the link only shows the server's page; its button goes on.
    const invited = await browser();
    await invited.page.goto(link);
    await shot(invited.page, "link-page-1280");
    await invited.page.getByRole("button", { name: "Continuar" }).click();
    await invited.page.waitForURL(/\/restablecer-contrasena/);
    await invited.page.getByRole("heading", { name: "Crea tu contraseña" }).waitFor();
    await invited.page.getByLabel("Nueva contraseña").fill("clave-nora-2026");
    await invited.page.getByLabel("Confirmar contraseña").fill("clave-nora-2026");
    await invited.page.getByRole("button", { name: "Guardar contraseña" }).click();
    await invited.page.getByRole("heading", { name: "Almacén Norte" }).waitFor();
    expect(await menuLabels(invited.page)).toContain("Punto de venta");
    await invited.page.getByRole("button", { name: "Cerrar sesión" }).click();
    await invited.page.waitForURL(`${server.url}/iniciar-sesion`);
    await signIn(invited.page, { email: "nora@almacen.test", password: "clave-nora-2026" });

    // A used link comes back with an error in the fragment; the sign-in screen explains it.
    const late = await browser();
    await late.page.goto(link);
    await late.page.waitForURL(`${server.url}/iniciar-sesion`);
    await shows(
      message(late.page),
      "El enlace de acceso venció o ya fue utilizado. Escribe tu correo y solicita uno nuevo.",
    );
  });

  it("opens the menu as a drawer on a 700-pixel window", async () => {
    const { page } = await browser({ width: 700, height: 800 });
    await signIn(page, admin);
    const caja = page.getByRole("link", { name: "Caja" });
    expect(await caja.isVisible()).toBe(false);
    await page.getByRole("button", { name: "Abrir menú" }).click();
    await caja.waitFor({ state: "visible" });
    await caja.click();
    await page.waitForURL(`${server.url}/caja`);
    await caja.waitFor({ state: "hidden" });
    await page.getByRole("heading", { name: "Caja", level: 1 }).waitFor();
  });
});

describe("people with fewer rights", () => {
  it("shows a cashier only the cashier's entries and lets the backend refuse settings", async () => {
    const { page } = await browser();
    await signIn(page, cashier);
    expect(await menuLabels(page)).toEqual([
      "Inicio",
      "Punto de venta",
      "Cobros QR",
      "Caja",
      "Historial de ventas",
      "Pedidos online",
      "Clientes",
      "Productos",
      "Categorías",
      "Proveedores",
      "Inventario",
    ]);
    await page.goto(`${server.url}/configuracion`);
    await page.getByLabel("Nombre comercial").waitFor();
    await page.getByRole("button", { name: "Guardar cambios" }).first().click();
    await shows(message(page), "No fue posible guardar la configuración.");

    await page.goto(`${server.url}/usuarios`);
    await page.getByRole("heading", { name: "Acceso restringido" }).waitFor();
  });

  it("walks someone without a business through setup", async () => {
    const { page } = await browser();
    await signIn(page, newcomer);
    await page.getByRole("heading", { name: "Configuremos tu negocio" }).waitFor();
    await shot(page, "setup-1280");
    expect(await menuLabels(page)).toEqual(["Inicio"]);
    expect(
      await page
        .getByRole("combobox", { name: "Negocio activo" })
        .locator("option:not([hidden])")
        .count(),
    ).toBe(0);

    await page.getByLabel("Nombre comercial").fill("Verdulería Luna");
    await page.getByLabel("Razón social").fill("Luna y Compañía SpA");
    await page.getByLabel("RUT del negocio").fill("12.345.678-9");
    await page.getByRole("button", { name: "Crear negocio" }).click();
    await shows(message(page), "Ingresa un RUT chileno válido, por ejemplo 12.345.678-5.");
    expect(await page.getByLabel("Razón social").inputValue()).toBe("Luna y Compañía SpA");

    await page.getByLabel("RUT del negocio").fill("12.345.678-5");
    await page.getByRole("button", { name: "Crear negocio" }).click();
    await page.getByRole("heading", { name: "Verdulería Luna" }).waitFor();
    expect(await menuLabels(page)).toContain("Configuración");
  });
});

describe("narrow screenshots", () => {
  it("captures the same screens at 390 × 800", async () => {
    const { page } = await browser({ width: 390, height: 800 });
    await page.goto(`${server.url}/iniciar-sesion`);
    await page.getByRole("heading", { name: "Inicia sesión" }).waitFor();
    await shot(page, "sign-in-390");
    await signIn(page, admin);
    await shot(page, "shell-dashboard-390");
    await page.getByRole("button", { name: "Abrir menú" }).click();
    await page.getByRole("link", { name: "Configuración" }).waitFor({ state: "visible" });
    // Let the slide-in finish before the picture.
    await page.waitForFunction(
      () => document.querySelector(".sidebar")?.getBoundingClientRect().left === 0,
    );
    await shot(page, "drawer-390");
    await page.getByRole("link", { name: "Configuración" }).click();
    await page.getByLabel("Nombre comercial").waitFor();
    // And the slide-out: a link closes the drawer as it navigates.
    await page.locator(".sidebar").waitFor({ state: "hidden" });
    await shot(page, "settings-390");
    await page.getByRole("button", { name: "Abrir menú" }).click();
    await page.getByRole("link", { name: "Usuarios" }).click();
    await page.getByRole("button", { name: "Nuevo usuario" }).click();
    await page.getByRole("dialog", { name: "Crear usuario" }).waitFor();
    await shot(page, "dialog-390");
  });
});
