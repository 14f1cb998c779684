// The point of sale of a branch whose catalogue is far larger than the browser's local store can
// hold: loaded once online, it opens again after a reload without a connection, finds a product,
// sells it into the offline queue and sends the sale when the connection returns. A copy kept in the
// local store by an older version is moved to the large store the first time it is read.
import { execFile } from "node:child_process";
import { readFile } from "node:fs/promises";
import { extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, expect, inject, it } from "vitest";
import { openBrowser, startServer, type Seeding, type TestServer } from "./harness.ts";
import { says, signIn } from "./steps.ts";

// Some 11 million characters of saved list, twice what the local store holds.
const products = 60_000;
const admin = { email: "caja@almacen.test", name: "Caja", password: "clave-caja-2026" };

let server: TestServer;
let businessId = "";
let branchId = "";
let branchName = "";
let context: BrowserContext | undefined;
let seed: Seeding;

/**
 * Seeds straight into the store, as the point-of-sale bench does: one request per product would take
 * minutes. The debug build of the seeder sits beside the debug server.
 */
function seeder(): string {
  const repo = resolve(fileURLToPath(new URL("../..", import.meta.url)));
  return (
    process.env.TENDALIA_POS_SEED_BIN ??
    join(repo, "build", "debug", "bench", "tendalia-bench-pos-seed")
  );
}

beforeAll(async () => {
  server = await startServer();
  await server.addUser(admin.email, admin.name, admin.password);
  businessId = await server.addBusiness("Gran Almacén", "Gran Almacén SpA", admin.email);
  seed = await server.seedAs(admin);
  const [branch] = await seed.select("branches", `select=id,name&business_id=eq.${businessId}`);
  branchId = branch?.id ?? "";
  branchName = (branch as { name?: string } | undefined)?.name ?? "";
  await promisify(execFile)(seeder(), [
    `sqlite:${server.dir}/t.db`,
    businessId,
    branchId,
    String(products),
  ]);
});

afterAll(async () => {
  await context?.close();
  await server?.stop();
});

const cacheKey = () => `tendalia:pos-cache:${businessId}:${branchId}`;

const contentTypes: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
  ".png": "image/png",
  ".json": "application/json",
};

/**
 * Without a connection. The desktop window serves the interface from its own files, so it reloads
 * offline; here the same built files are served from the disk, and every call to the server fails
 * as it would without a network.
 */
async function goOffline(page: Page) {
  const files = inject("interfaceDir");
  await page.route(`${server.url}/**`, async (route) => {
    const path = new URL(route.request().url()).pathname;
    if (/^\/(rest|auth|storage|functions)\//.test(path)) {
      await route.abort("internetdisconnected");
      return;
    }
    const file = extname(path) === "" ? "index.html" : path.slice(1);
    const body = await readFile(join(files, file)).catch(() => null);
    if (body === null) await route.fulfill({ status: 404 });
    else await route.fulfill({ body, contentType: contentTypes[extname(file)] ?? "text/plain" });
  });
  await page.context().setOffline(true);
}

async function goOnline(page: Page) {
  await page.context().setOffline(false);
  await page.unrouteAll({ behavior: "wait" });
}

/** What the large store holds for the branch: how many products, when, and its length as text. */
function savedCatalog(page: Page, key: string) {
  return page.evaluate(
    (name) =>
      new Promise<{ count: number; savedAt: string; characters: number } | null>((done) => {
        const request = indexedDB.open("tendalia");
        request.onerror = () => done(null);
        request.onsuccess = () => {
          const database = request.result;
          if (!database.objectStoreNames.contains("values")) {
            database.close();
            done(null);
            return;
          }
          const get = database.transaction("values").objectStore("values").get(name);
          get.onsuccess = () => {
            const value = get.result as { data: unknown[]; savedAt: string } | undefined;
            database.close();
            done(
              value
                ? {
                    count: value.data.length,
                    savedAt: value.savedAt,
                    characters: JSON.stringify(value).length,
                  }
                : null,
            );
          };
          get.onerror = () => done(null);
        };
      }),
    key,
  );
}

function tile(page: Page, name: string) {
  return page.locator(".product-tile", { hasText: name });
}

it("sells offline from a saved catalogue of 60,000 products and sends the sale later", async () => {
  const session = await openBrowser(await server.newProfile());
  context = session.context;
  const { page } = session;
  await signIn(page, server.url, admin);

  // An older version kept the branch's list in the local store: it still opens offline, from the
  // large store from then on.
  const legacy = {
    savedAt: "2026-08-01T14:00:00.000Z",
    data: [
      {
        product_id: "00000000-0000-4000-8000-000000000001",
        product_name: "Té de la versión anterior",
        internal_code: "OLD-1",
        quantity: 4,
        unit_code: "unidad",
        sale_price: 1500,
        barcode: null,
      },
    ],
  };
  const kept = [
    [cacheKey(), JSON.stringify(legacy)],
    [`tendalia:branches:${businessId}`, JSON.stringify([{ id: branchId, name: branchName }])],
  ];
  await page.evaluate((pairs) => {
    for (const [key, value] of pairs) localStorage.setItem(key ?? "", value ?? "");
  }, kept);
  await goOffline(page);
  await page.goto(`${server.url}/ventas`);
  await tile(page, "Té de la versión anterior").getByText("OLD-1 · stock 4").waitFor();
  expect(await page.evaluate((key) => localStorage.getItem(key), cacheKey())).toBeNull();
  expect(await savedCatalog(page, cacheKey())).toMatchObject({ count: 1, savedAt: legacy.savedAt });

  // Online the server's answer replaces it, and is saved once the screen is idle.
  await goOnline(page);
  await page.reload();
  await page.getByPlaceholder("Buscar producto o código").fill("P-59999");
  await tile(page, "Jugo integral 59999")
    .getByText("P-59999 · stock 40")
    .waitFor({ timeout: 30_000 });
  await expect
    .poll(async () => (await savedCatalog(page, cacheKey()))?.count, { timeout: 30_000 })
    .toBe(products);
  // More than the local store could take (about five million characters), and nothing of it there.
  expect((await savedCatalog(page, cacheKey()))?.characters).toBeGreaterThan(10_000_000);
  expect(await page.evaluate((key) => localStorage.getItem(key), cacheKey())).toBeNull();

  // A reload without a connection opens from the saved copy; a product is found and sold.
  await goOffline(page);
  await page.reload();
  const search = page.getByPlaceholder("Buscar producto o código");
  await search.fill("P-59999");
  await tile(page, "Jugo integral 59999").getByText("P-59999 · stock 40").waitFor();
  await tile(page, "Jugo integral 59999").click();
  await page
    .getByRole("complementary", { name: "Venta actual" })
    .getByRole("button", { name: "Cobrar $1.289" })
    .click();
  await says(page, "Venta guardada sin conexión. Se sincronizará automáticamente.");
  const queued = await page.evaluate(() => localStorage.getItem("tendalia:pending-sales"));
  expect(JSON.parse(queued ?? "[]")).toHaveLength(1);
  await search.fill("P-59999");
  await tile(page, "Jugo integral 59999").getByText("P-59999 · stock 39").waitFor();

  // Back online the queued sale is sent and the server's stock shows.
  await goOnline(page);
  await says(page, "1 venta pendiente sincronizada.");
  expect(await page.evaluate(() => localStorage.getItem("tendalia:pending-sales"))).toBe("[]");
  const recorded = await seed.rpc("find_pos_product", {
    target_business_id: businessId,
    target_branch_id: branchId,
    target_code: "P-59999",
  });
  const row = (Array.isArray(recorded) ? recorded[0] : recorded) as { quantity: unknown };
  expect(Number(row.quantity)).toBe(39);
  await search.fill("P-59999");
  await tile(page, "Jugo integral 59999").getByText("P-59999 · stock 39").waitFor();
});
