// Page steps the journeys share.
import { join } from "node:path";
import type { Locator, Page, Request } from "playwright-core";
import { expect } from "vitest";
import { screenshotDir } from "./harness.ts";

/** Signs `user` in through the sign-in screen and waits for the signed-in shell. */
export async function signIn(
  page: Page,
  serverUrl: string,
  user: { email: string; password: string },
) {
  await page.goto(`${serverUrl}/iniciar-sesion`);
  await page.getByLabel("Correo electrónico").fill(user.email);
  await page.getByLabel("Contraseña").fill(user.password);
  await page.getByRole("button", { name: "Ingresar" }).click();
  await page.getByRole("combobox", { name: "Negocio activo" }).waitFor();
}

/** Collects the requests whose address contains `part`, from now on. */
export function watchRequests(page: Page, part: string): Request[] {
  const seen: Request[] = [];
  page.on("request", (request) => {
    if (request.url().includes(part)) seen.push(request);
  });
  return seen;
}

/** Waits for the one message of a screen or dialog to read exactly `text` (or match it whole). */
export async function says(scope: Page | Locator, text: string | RegExp) {
  const area = scope.locator(".message-area").first();
  await area.filter({ hasText: text }).waitFor();
  const shown = await area.textContent();
  if (typeof text === "string") expect(shown).toBe(text);
  else expect(shown).toMatch(text);
}

export async function shot(page: Page, name: string) {
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: join(screenshotDir, `${name}.png`) });
}

/**
 * A phone never scrolls the whole page sideways. Each of `lists` (a card's body, say) must also show
 * all it holds in its own width, with no sideways scroll of its own.
 */
export async function fitsWidth(page: Page, ...lists: Locator[]) {
  const widths = await page.evaluate(() => ({
    page: document.documentElement.scrollWidth,
    window: window.innerWidth,
  }));
  expect(widths.page).toBeLessThanOrEqual(widths.window);
  for (const list of lists) {
    const boxes = await list.evaluateAll((elements) =>
      elements.map((element) => ({ content: element.scrollWidth, shown: element.clientWidth })),
    );
    expect(boxes.length).toBeGreaterThan(0);
    for (const box of boxes) expect(box.content).toBeLessThanOrEqual(box.shown);
  }
}

/** The control is inside the window's width: nobody has to scroll sideways to reach it. */
export async function withinWidth(page: Page, control: Locator) {
  const box = await control.boundingBox();
  const width = page.viewportSize()?.width ?? 0;
  expect(box).not.toBeNull();
  expect(box?.x ?? -1).toBeGreaterThanOrEqual(0);
  expect((box?.x ?? 0) + (box?.width ?? Number.POSITIVE_INFINITY)).toBeLessThanOrEqual(width);
}
