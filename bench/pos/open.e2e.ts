// The point of sale with 100,000 products, measured in Chromium against a real server (the same
// harness as the journeys): how long from opening the screen until a product can be sold, and how
// long each keystroke of the search takes until its results are on screen.
//
//   cd ui && TENDALIA_SERVER_BIN=../build/release/server/tendalia-server \
//     TENDALIA_POS_SEED_BIN=../build/release/bench/tendalia-bench-pos-seed \
//     npx vitest run --config ../bench/pos/vitest.config.ts
//
// Ready to sell: from the navigation's start to the first product tile on the page (the search
// field is usable from then on), read in the page itself. A keystroke: from the key's `keydown` to
// the moment the screen has handled its `input` event, rendered the new tiles and laid them out (a
// listener on the window, which runs after the interface's own, forces the layout); the time to the
// next frame is printed beside it.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { afterAll, beforeAll, expect, it } from "vitest";
import { openBrowser, startServer, type TestServer } from "../../ui/e2e/harness.ts";

const products = Number(process.env.TENDALIA_POS_PRODUCTS ?? 100_000);
const opens = Number(process.env.TENDALIA_POS_OPENS ?? 5);
const admin = {
  email: "caja@bench.test",
  name: "Caja",
  password: "clave-caja-2026",
};
let server: TestServer;
let businessId = "";

beforeAll(async () => {
  server = await startServer();
  await server.addUser(admin.email, admin.name, admin.password);
  businessId = await server.addBusiness("Gran Almacén", "Gran Almacén SpA", admin.email);
  const seed = await server.seedAs(admin);
  const [branch] = await seed.select("branches", `select=id&business_id=eq.${businessId}`);
  const seeder = process.env.TENDALIA_POS_SEED_BIN;
  if (!seeder) throw new Error("TENDALIA_POS_SEED_BIN names the seeding program");
  const started = performance.now();
  await promisify(execFile)(seeder, [
    `sqlite:${server.dir}/t.db`,
    businessId,
    branch?.id ?? "",
    String(products),
  ]);
  console.log(`seeded ${products} products in ${Math.round(performance.now() - started)} ms`);
}, 600_000);

afterAll(async () => {
  await server?.stop();
});

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1] ?? 0;
const percentile = (values: number[], p: number) =>
  [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))] ??
  0;

it("opens on 100,000 products and answers each keystroke", async () => {
  const { context, page } = await openBrowser(await server.newProfile());
  // Set before any page script: when the first tile appears, and each keystroke's times.
  await context.addInitScript(() => {
    const w = window as unknown as {
      __ready?: number;
      __keys: { work: number; frame: number }[];
    };
    w.__keys = [];
    new MutationObserver((_, observer) => {
      if (w.__ready === undefined && document.querySelector(".product-tile")) {
        w.__ready = performance.now();
        observer.disconnect();
      }
    }).observe(document, { childList: true, subtree: true });
    let down = 0;
    window.addEventListener("keydown", () => (down = performance.now()), true);
    window.addEventListener("input", () => {
      // Only what a key typed (clearing the field between words is no keystroke).
      if (down === 0) return;
      const start = down;
      down = 0;
      document.querySelector(".pos-products")?.getBoundingClientRect();
      const work = performance.now() - start;
      requestAnimationFrame(() => w.__keys.push({ work, frame: performance.now() - start }));
    });
  });
  await page.goto(`${server.url}/iniciar-sesion`);
  await page.getByLabel("Correo electrónico").fill(admin.email);
  await page.getByLabel("Contraseña").fill(admin.password);
  await page.getByRole("button", { name: "Ingresar" }).click();
  await page.getByRole("combobox", { name: "Negocio activo" }).waitFor();

  const ready: number[] = [];
  for (let i = 0; i < opens; i += 1) {
    await page.goto(`${server.url}/ventas`);
    await page.waitForFunction(() => (window as { __ready?: number }).__ready !== undefined, null, {
      timeout: 60_000,
    });
    ready.push(await page.evaluate(() => (window as unknown as { __ready: number }).__ready));
    // Where the time went: each call's start and end, in the page's own clock.
    const calls = await page.evaluate(() =>
      performance
        .getEntriesByType("resource")
        .filter((entry) => entry.name.includes("/rest/v1/"))
        .map((entry) => {
          const timing = entry as PerformanceResourceTiming;
          const name = entry.name.replace(/^.*\/rest\/v1\//, "").slice(0, 32);
          return `${name} ${Math.round(timing.startTime)}-${Math.round(timing.responseEnd)} ms`;
        }),
    );
    console.log(`open ${i + 1}: ready at ${Math.round(ready[i] ?? 0)} ms; ${calls.join("; ")}`);
  }
  // The copy for offline use, in IndexedDB once the idle work after opening has saved it.
  const savedCopy = () =>
    page.evaluate(
      () =>
        new Promise<boolean>((done) => {
          const request = indexedDB.open("tendalia");
          request.onerror = () => done(false);
          request.onsuccess = () => {
            const database = request.result;
            if (!database.objectStoreNames.contains("values")) {
              database.close();
              done(false);
              return;
            }
            const keys = database.transaction("values").objectStore("values").getAllKeys();
            keys.onsuccess = () => {
              database.close();
              done(keys.result.some((key) => String(key).startsWith("tendalia:pos-cache:")));
            };
            keys.onerror = () => done(false);
          };
        }),
    );
  let saved = false;
  for (const deadline = Date.now() + 30_000; !saved && Date.now() < deadline;) {
    saved = await savedCopy();
    if (!saved) await page.waitForTimeout(250);
  }

  // Let the idle work after opening (saving the copy for offline use) finish before typing.
  await page.waitForTimeout(3000);
  const search = page.getByPlaceholder("Buscar producto o código");
  const words = ["café light", "p-99999", "leche sin lactosa 1", "zzz", "harina 7"];
  for (const word of words) {
    await search.fill("");
    await search.pressSequentially(word, { delay: 60 });
  }
  await page.waitForTimeout(200);
  const keys = await page.evaluate(
    () => (window as unknown as { __keys: { work: number; frame: number }[] }).__keys,
  );
  const typed = keys;
  const work = typed.map((key) => key.work);
  const frame = typed.map((key) => key.frame);

  // A scanned code of a product far down the list still lands in the cart.
  await page.getByRole("button", { name: "Escanear producto" }).click();
  await page.getByLabel("Escribir código").fill("7800000099999");
  await page.getByLabel("Escribir código").press("Enter");
  await page.getByText(/99999 agregado a la venta\./).waitFor();

  const date = new Date().toISOString().slice(0, 10);
  console.log(
    [
      `| point of sale, ${products} products (${date}) | value |`,
      "|---|---|",
      `| ready to sell after opening, median of ${opens} | ${Math.round(median(ready))} ms (min ${Math.round(Math.min(...ready))}, max ${Math.round(Math.max(...ready))}) |`,
      `| keystroke to results laid out, ${work.length} keys | median ${median(work).toFixed(1)} ms, p95 ${percentile(work, 0.95).toFixed(1)} ms, max ${Math.max(...work).toFixed(1)} ms |`,
      `| keystroke to the next frame | median ${median(frame).toFixed(1)} ms, p95 ${percentile(frame, 0.95).toFixed(1)} ms, max ${Math.max(...frame).toFixed(1)} ms |`,
      `| copy kept for offline use | ${saved ? "yes" : "no"} |`,
    ].join("\n"),
  );
  expect(ready.length).toBe(opens);
  await context.close();
}, 600_000);
