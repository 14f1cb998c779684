// Journeys through the payroll screen against a real server: an employee added (a repeated RUT in
// another form refused), a month's settlement prepared and read figure by figure in the preview,
// saved, reopened from the list and printed to PDF, where only the paper appears.
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import type { BrowserContext, Locator, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { openBrowser, screenshotDir, startServer, type TestServer } from "./harness.ts";
import { fitsWidth, says, shot, signIn, watchRequests } from "./steps.ts";

let server: TestServer;
const open: BrowserContext[] = [];

const admin = { email: "paula@ferreteria.test", name: "Paula Soto", password: "clave-paula-2026" };
const viewer = { email: "vera@ferreteria.test", name: "Vera Lagos", password: "clave-vera-2026" };

beforeAll(async () => {
  server = await startServer();
  await server.addUser(admin.email, admin.name, admin.password);
  await server.addUser(viewer.email, viewer.name, viewer.password);
  const business = await server.addBusiness("Ferretería Sur", "Ferretería Sur SpA", admin.email);
  await server.addMember(business, viewer.email, "viewer");
  await mkdir(screenshotDir, { recursive: true });
});

afterEach(async () => {
  await Promise.all(open.splice(0).map((context) => context.close()));
});

afterAll(async () => {
  await server?.stop();
});

async function signedIn(who = admin, width = 1280) {
  const session = await openBrowser(await server.newProfile(), { width, height: 900 });
  open.push(session.context);
  const { page } = session;
  await signIn(page, server.url, who);
  await page.goto(`${server.url}/remuneraciones`);
  await page.getByRole("heading", { name: "Remuneraciones", level: 1 }).waitFor();
  return session;
}

const preview = (page: Page) => page.getByRole("complementary", { name: "Vista previa" });

/** The preview's lines as label → figure, read from the screen. */
async function previewFigures(panel: Locator): Promise<Record<string, string>> {
  const lines = panel.locator(".payroll-preview-line, .payroll-preview-net");
  const figures: Record<string, string> = {};
  for (const line of await lines.all()) {
    const [label, figure] = await line.locator(":scope > *").allInnerTexts();
    figures[label ?? ""] = figure ?? "";
  }
  return figures;
}

describe("payroll", () => {
  it("adds an employee once per RUT, whatever way it is written", async () => {
    const { page } = await signedIn();
    await page.getByText("Parámetros: agosto de 2026").waitFor();
    await page
      .getByText(
        "IMM $553.553 · Tope previsional 90 UF · Tope AFC 135,2 UF · Aporte patronal previsional 3,5%",
      )
      .waitFor();
    // Nobody chosen yet: zero figures, the minimum-wage warning and no way to save.
    const panel = preview(page);
    await panel.getByRole("heading", { name: "Selecciona un trabajador" }).waitFor();
    await panel.getByText("Sueldo base inferior al ingreso mínimo mensual vigente.").waitFor();
    expect(
      await panel.getByRole("button", { name: "Guardar y generar liquidación" }).isDisabled(),
    ).toBe(true);
    await page.getByText("No hay liquidaciones guardadas.").waitFor();

    await page.getByRole("button", { name: "Trabajadores" }).click();
    await page.getByText("Registra el primer trabajador para comenzar.").waitFor();
    const saves = watchRequests(page, "/rpc/save_employee");
    await page.getByRole("button", { name: "Nuevo trabajador" }).click();
    let dialog = page.getByRole("dialog", { name: "Nuevo trabajador" });
    await dialog.getByLabel("Nombre completo").fill("Ana Pérez");
    await dialog.getByLabel("RUT").fill("12345678-9");
    await dialog.getByLabel("Cargo").fill("Jefa de local");
    await dialog.getByLabel("AFP").selectOption("PROVIDA");
    await dialog.getByLabel("Sueldo base").fill("4500000");
    await dialog.getByRole("button", { name: "Guardar trabajador" }).click();
    await says(dialog, "El RUT del trabajador no es válido.");

    await dialog.getByLabel("RUT").fill("12345678-5");
    // 6.5 % breaks the field's minimum: the form is not sent.
    await dialog.getByLabel("Cotización salud (%)").fill("6.5");
    await dialog.getByRole("button", { name: "Guardar trabajador" }).click();
    expect(
      await dialog
        .getByLabel("Cotización salud (%)")
        .evaluate((e) => (e as HTMLInputElement).validity.valid),
    ).toBe(false);
    await dialog.getByLabel("Cotización salud (%)").fill("8.2");
    await shot(page, "payroll-employee-form");
    await dialog.getByRole("button", { name: "Guardar trabajador" }).click();
    await says(page, "Trabajador guardado correctamente.");
    expect(saves).toHaveLength(1);
    expect(saves[0]?.postDataJSON()).toMatchObject({
      target_id: null,
      target_rut: "12345678-5",
      target_health_rate: 8.2,
      target_base_salary: 4500000,
      target_afp: "PROVIDA",
      target_contract_type: "indefinite",
      target_health_system: "FONASA",
    });
    const row = page.locator("tbody tr", { hasText: "Ana Pérez" });
    await row.getByText("12.345.678-5").waitFor();
    expect(await row.locator('[data-label="Cargo"]').innerText()).toBe("Jefa de local");
    expect(await row.locator('[data-label="Contrato"]').innerText()).toBe("Indefinido");
    expect(await row.locator('[data-label="AFP / Salud"]').innerText()).toBe("PROVIDA / FONASA");
    expect(await row.locator('[data-label="Sueldo base"]').innerText()).toBe("$4.500.000");

    await page.getByRole("button", { name: "Nuevo trabajador" }).click();
    dialog = page.getByRole("dialog", { name: "Nuevo trabajador" });
    await dialog.getByLabel("Nombre completo").fill("Ana Repetida");
    await dialog.getByLabel("RUT").fill("12.345.678-5");
    await dialog.getByRole("button", { name: "Guardar trabajador" }).click();
    await says(dialog, "Ya existe un trabajador con ese RUT.");
    await dialog.getByRole("button", { name: "Cancelar" }).click();
    expect(await page.locator("tbody tr").count()).toBe(1);
  });

  it("prepares, saves, reopens and prints a month's settlement as the preview shows it", async () => {
    const { page } = await signedIn();
    const panel = preview(page);
    await page.getByLabel("Trabajador").selectOption({ label: "Ana Pérez" });
    await page.getByLabel("Período").fill("2026-08");
    await page.getByLabel("Bonos imponibles").fill("300000");
    await panel.getByRole("heading", { name: "Ana Pérez" }).waitFor();
    expect(await previewFigures(panel)).toEqual({
      "Total imponible": "$5.019.115",
      "Haberes totales": "$5.019.115",
      "AFP (PROVIDA)": "-$420.906",
      "Salud (8.2%)": "-$301.435",
      "Seguro de cesantía": "-$30.115",
      "Impuesto único": "-$254.295",
      "Otros descuentos": "-$0",
      "Líquido a pagar": "$4.012.364",
    });
    await panel.getByText("Costo total empleador: $5.301.319").waitFor();
    expect(await panel.locator(".payroll-warning").count()).toBe(0);
    // "Monto gratificación" is asked only for a manual amount.
    expect(await page.getByLabel("Monto gratificación").count()).toBe(0);
    await page.getByRole("combobox", { name: /^Gratificación/ }).selectOption("Monto manual");
    await page.getByLabel("Monto gratificación").waitFor();
    await page.getByRole("combobox", { name: /^Gratificación/ }).selectOption("25% con tope legal");
    await shot(page, "payroll-preview");

    const saves = watchRequests(page, "/rpc/save_payroll_liquidation");
    await panel.getByRole("button", { name: "Guardar y generar liquidación" }).click();
    await says(page, "Liquidación guardada correctamente.");
    const sent = saves[0]?.postDataJSON() as Record<string, Record<string, unknown>>;
    expect(sent.target_period).toBe("2026-08-01");
    expect(sent.target_parameters).toMatchObject({
      version: "Chile 2026-08",
      period: "2026-08",
      health_rate: 8.2,
    });
    expect(sent.target_totals).toMatchObject({ net_pay: 4012364, employer_cost: 5301319 });

    let paper = page.getByRole("dialog", { name: "Liquidación de remuneraciones" });
    await paper.getByText("Período: 2026-08").waitFor();
    await paper.getByRole("button", { name: "Cerrar" }).click();
    await paper.waitFor({ state: "detached" });

    const saved = page.locator("tbody tr", { hasText: "Ana Pérez" });
    await saved.waitFor();
    expect(await saved.locator("td").allInnerTexts()).toEqual([
      "agosto de 2026",
      "Ana Pérez",
      "$5.019.115",
      "$1.006.751",
      "$4.012.364",
      expect.stringContaining("Ver"),
    ]);
    // Reopened while the form shows another month, the paper keeps its own.
    await page.getByLabel("Período").fill("2026-09");
    await saved.getByRole("button", { name: "Ver" }).click();
    paper = page.getByRole("dialog", { name: "Liquidación de remuneraciones" });
    await paper.getByText("Período: 2026-08").waitFor();
    const lines = await paper.locator(".payslip-line").allInnerTexts();
    expect(lines.map((line) => line.replace(/\s+/g, " "))).toEqual([
      "Sueldo base $4.500.000",
      "Horas extra $0",
      "Bonos $300.000",
      "Comisiones $0",
      "Otros imponibles $0",
      "Gratificación $219.115",
      "No imponibles $0",
      "AFP $420.906",
      "Salud $301.435",
      "Cesantía $30.115",
      "Impuesto único $254.295",
      "Anticipos $0",
      "Otros $0",
    ]);
    await paper.getByText("Jefa de local").waitFor();
    await paper.getByText("PROVIDA / FONASA").waitFor();
    await shot(page, "payroll-document");

    const dir = await mkdtemp(join(tmpdir(), "payroll-pdf-"));
    try {
      const file = join(dir, "liquidacion.pdf");
      await writeFile(file, await page.pdf({ preferCSSPageSize: true }));
      const { stdout } = await promisify(execFile)("pdftotext", ["-layout", file, "-"]);
      const text = stdout.replace(/[ \t]+/g, " ");
      expect(text).toContain("Liquidación de remuneraciones");
      expect(text).toContain("Período: 2026-08");
      expect(text).toMatch(/Líquido a pagar \$4\.012\.364/);
      expect(text).toContain("12.345.678-5");
      expect(text).toContain("Recibí conforme — Firma trabajador");
      // Only the paper: neither the screen behind it nor the document's own buttons.
      for (const absent of [
        "Guardar y generar liquidación",
        "Imprimir / PDF",
        "Cerrar",
        "Vista previa",
        "Trabajadores",
      ]) {
        expect(text).not.toContain(absent);
      }
      expect((text.match(/\f/g) ?? []).length).toBeLessThanOrEqual(1);
    } finally {
      await rm(dir, { recursive: true, force: true });
    }
  });

  it("follows an edited employee, asks before replacing a month and keeps the replaced one", async () => {
    const { page } = await signedIn();
    const panel = preview(page);
    await page.locator("tbody tr", { hasText: "Ana Pérez" }).waitFor();
    await page.getByLabel("Trabajador").selectOption({ label: "Ana Pérez" });
    await page.getByLabel("Período").fill("2026-08");
    await page.getByLabel("Bonos imponibles").fill("300000");
    await panel.getByText("AFP (PROVIDA)").waitFor();

    // The employee's record changes while the month is open: the form follows it.
    await page.getByRole("button", { name: "Trabajadores" }).click();
    await page.getByRole("button", { name: "Editar Ana Pérez" }).click();
    const dialog = page.getByRole("dialog", { name: "Editar trabajador" });
    await dialog.getByLabel("AFP").selectOption("HABITAT");
    await dialog.getByLabel("Cotización salud (%)").fill("7");
    await dialog.getByLabel("Tipo de contrato").selectOption({ label: "Plazo fijo" });
    await dialog.getByLabel("Sueldo base").fill("4600000");
    await dialog.getByRole("button", { name: "Guardar trabajador" }).click();
    await says(page, "Trabajador guardado correctamente.");
    await page.getByRole("button", { name: "Liquidaciones" }).click();
    await panel.getByText("AFP (HABITAT)").waitFor();
    await panel.getByText("Salud (7%)").waitFor();
    expect(await page.getByLabel("Sueldo base").inputValue()).toBe("4600000");
    expect(await page.getByLabel("Bonos imponibles").inputValue()).toBe("300000");
    // A fixed-term contract withholds no unemployment insurance.
    expect((await previewFigures(panel))["Seguro de cesantía"]).toBe("-$0");
    const net = (await previewFigures(panel))["Líquido a pagar"];
    expect(net).not.toBe("$4.012.364");

    // August is saved already: the question comes first, and "Cancelar" sends nothing.
    const saves = watchRequests(page, "/rpc/save_payroll_liquidation");
    await panel.getByRole("button", { name: "Guardar y generar liquidación" }).click();
    let question = page.getByRole("dialog", { name: "Reemplazar liquidación" });
    await question
      .getByText("Ya existe una liquidación de Ana Pérez para agosto de 2026. ¿Reemplazarla?")
      .waitFor();
    await question.getByRole("button", { name: "Cancelar" }).click();
    expect(saves).toHaveLength(0);
    await panel.getByRole("button", { name: "Guardar y generar liquidación" }).click();
    question = page.getByRole("dialog", { name: "Reemplazar liquidación" });
    await question.getByRole("button", { name: "Reemplazar" }).click();
    await says(page, "Liquidación guardada correctamente.");
    expect(saves[0]?.postDataJSON()).toMatchObject({
      target_replace: true,
      target_parameters: { health_rate: 7 },
    });
    const paper = page.getByRole("dialog", { name: "Liquidación de remuneraciones" });
    await paper.getByText("HABITAT / FONASA").waitFor();
    await paper.getByRole("button", { name: "Cerrar" }).click();
    const august = page.locator("tbody tr", { hasText: "agosto de 2026" });
    await august.getByText(net ?? "").waitFor();
    expect(await august.count()).toBe(1);

    // The replaced settlement stays readable in the employee's history.
    await page.getByRole("button", { name: "Trabajadores" }).click();
    await page.getByRole("button", { name: "Historial de Ana Pérez" }).click();
    const history = page.getByRole("dialog", { name: "Ana Pérez" });
    const rows = history.locator("tbody tr");
    await rows.nth(1).waitFor();
    expect(await rows.count()).toBe(2);
    expect(await rows.nth(0).locator('[data-label="Estado"]').innerText()).toBe("Vigente");
    expect(await rows.nth(0).locator('[data-label="Líquido"]').innerText()).toBe(net);
    expect(await rows.nth(1).locator('[data-label="Estado"]').innerText()).toMatch(
      /^Reemplazada el \d{2}-\d{2}-\d{4}/,
    );
    expect(await rows.nth(1).locator('[data-label="Líquido"]').innerText()).toBe("$4.012.364");
    await rows
      .nth(1)
      .getByRole("button", { name: /^Ver agosto de 2026/ })
      .click();
    const old = page.getByRole("dialog", { name: "Liquidación de remuneraciones" });
    await old.getByText("Período: 2026-08").waitFor();
    const first = await old.locator(".payslip-line").first().innerText();
    expect(first.replace(/\s+/g, " ")).toBe("Sueldo base $4.500.000");
    await shot(page, "payroll-history");
  });

  it("shows a reader the same figures without any way to change them, and fits a phone", async () => {
    const { page } = await signedIn(viewer, 390);
    const saved = page.locator("tbody tr", { hasText: "Ana Pérez" });
    await saved.waitFor();
    await page.getByLabel("Trabajador").selectOption({ label: "Ana Pérez" });
    expect(
      await preview(page)
        .getByRole("button", { name: "Guardar y generar liquidación" })
        .isDisabled(),
    ).toBe(true);
    await fitsWidth(page);
    await shot(page, "payroll-phone");
    await page.getByRole("button", { name: "Trabajadores" }).click();
    await page.locator("tbody tr", { hasText: "Ana Pérez" }).waitFor();
    expect(await page.getByRole("button", { name: "Nuevo trabajador" }).count()).toBe(0);
    expect(await page.getByRole("button", { name: /Editar/ }).count()).toBe(0);
    await fitsWidth(page, page.locator(".card-body"));
  });
});
