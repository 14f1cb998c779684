// Page steps the journeys share.
import { join } from "node:path";
import type { Locator, Page, Request } from "playwright-core";
import { expect } from "vitest";
import { screenshotDir } from "./harness.ts";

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
