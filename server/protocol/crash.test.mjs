// Eight tills sell while the server is killed (SIGKILL, no clean shutdown) and started again,
// several times. A till that lost its answer sends the same sale again with the same operation id,
// as the point of sale's offline queue does. Afterwards every acknowledged sale exists exactly once,
// the sale numbers run without repeats or gaps, each product's stock is what its movements and the
// sales say, and the SQLite file passes its integrity check.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { PUBLISHABLE_KEY, signedIn, startServer } from "./harness.mjs";

const TILLS = 8;
const CRASHES = 4;
const INITIAL_STOCK = 100000;

let server, business, branch, token;
const products = [];
before(async () => {
  server = await startServer();
  server.addUser("duena@tienda.cl");
  business = server.addBusiness("Almacén Corte", "duena@tienda.cl");
  const admin = await signedIn(server, "duena@tienda.cl");
  token = (await admin.auth.getSession()).data.session.access_token;
  branch = (await admin.from("branches").select("id").eq("business_id", business).single()).data.id;
  for (let i = 0; i < 3; i++) {
    const { data, error } = await admin.rpc("create_product", {
      target_business_id: business, target_category_id: null, target_internal_code: `C-${i}`, target_barcode: "",
      target_name: `Producto ${i}`, target_brand: "", target_description: "", target_purchase_price: 500,
      target_sale_price: 1000, target_minimum_stock: 0, target_unit_code: "unidad", target_branch_id: branch,
      target_initial_stock: INITIAL_STOCK,
    });
    assert.equal(error, null);
    products.push(data);
  }
});
after(async () => {
  await server?.stop();
});

// One sale, sent until some server answers it: a lost connection is retried with the same operation
// id; any answer other than success fails the test.
async function sell(till, n) {
  const operation = randomUUID();
  const items = products.map((product_id, line) => ({ product_id, quantity: 1 + ((till + n + line) % 2) }));
  const total = items.reduce((sum, item) => sum + item.quantity * 1000, 0);
  const body = JSON.stringify({
    target_business_id: business, target_branch_id: branch, target_customer_id: null, target_items: items,
    target_discount_amount: 0, target_payments: [{ method: "debit_card", amount: total, tendered: 0 }],
    target_notes: "", target_operation_id: operation,
  });
  for (let attempt = 0; ; attempt++) {
    let res;
    try {
      res = await fetch(`${server.urls[till % server.urls.length]}/rest/v1/rpc/create_sale_v2`, {
        method: "POST",
        headers: { apikey: PUBLISHABLE_KEY, Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
        body,
        signal: AbortSignal.timeout(5000),
      });
    } catch {
      assert.ok(attempt < 400, "the server never came back");
      await new Promise((r) => setTimeout(r, 25));
      continue;
    }
    const text = await res.text().catch(() => null);
    if (text === null) continue; // the answer was cut off by the kill
    assert.equal(res.status, 200, text);
    const [sale] = JSON.parse(text);
    return { operation, sale_id: sale.sale_id, sale_number: sale.sale_number, items };
  }
}

// Runs a statement on the test's database and answers its rows as arrays of text.
function rows(sql) {
  const result = server.db.startsWith("sqlite:")
    ? spawnSync("sqlite3", ["-separator", "\t", server.db.slice("sqlite:".length), sql], { encoding: "utf8" })
    : spawnSync("psql", ["-qXAt", "-F", "\t", "-v", "ON_ERROR_STOP=1", "-d", server.db, "-c", sql], { encoding: "utf8" });
  assert.equal(result.status, 0, result.stderr);
  return result.stdout.split("\n").filter((line) => line !== "").map((line) => line.split("\t"));
}

test("acknowledged sales survive kills exactly once, numbered without gaps, stock matching", { timeout: 90000 }, async () => {
  const acknowledged = [];
  let selling = true;
  const tills = Array.from({ length: TILLS }, async (_, till) => {
    for (let n = 0; selling; n++) acknowledged.push(await sell(till, n));
  });
  // Each kill comes at a random moment once every till has sold again since the last one, so that
  // sales are in flight whenever it strikes.
  for (let crash = 0; crash <= CRASHES; crash++) {
    const before = acknowledged.length;
    for (const until = Date.now() + 30000; acknowledged.length < before + 2 * TILLS && Date.now() < until; ) {
      await new Promise((r) => setTimeout(r, 20));
    }
    assert.ok(acknowledged.length >= before + 2 * TILLS, `no sales after kill ${crash}`);
    await new Promise((r) => setTimeout(r, Math.random() * 300));
    if (crash < CRASHES) await server.crash();
  }
  selling = false;
  await Promise.all(tills);

  const stored = rows(`SELECT id, sale_number FROM sales WHERE business_id = '${business}' ORDER BY sale_number`);
  const ids = new Set(stored.map(([id]) => id));
  assert.equal(ids.size, stored.length);
  for (const sale of acknowledged) assert.ok(ids.has(sale.sale_id), `acknowledged sale ${sale.sale_number} is missing`);
  // Every sale sent was retried until acknowledged, so nothing else may be there.
  assert.equal(new Set(acknowledged.map((s) => s.sale_id)).size, acknowledged.length, "one sale answered twice as two");
  assert.equal(stored.length, acknowledged.length);
  assert.deepEqual(stored.map(([, number]) => Number(number)), stored.map((_, i) => i + 1));

  for (const [index, product] of products.entries()) {
    const sold = acknowledged.reduce((sum, sale) => sum + sale.items[index].quantity, 0);
    const [[stock, moved, lines]] = rows(
      `SELECT (SELECT quantity_milli FROM inventory_stock WHERE product_id = '${product}' AND branch_id = '${branch}'), ` +
        `(SELECT SUM(quantity_delta_milli) FROM inventory_movements WHERE product_id = '${product}' AND branch_id = '${branch}'), ` +
        `(SELECT SUM(quantity_milli) FROM sale_items WHERE product_id = '${product}')`,
    );
    assert.equal(Number(stock), Number(moved), `stock of product ${index} differs from its movements`);
    assert.equal(Number(lines), sold * 1000);
    assert.equal(Number(stock), (INITIAL_STOCK - sold) * 1000);
  }

  // The backup command copies the file and runs PRAGMA integrity_check on the copy, with the
  // collations the indexes are ordered by.
  if (server.db.startsWith("sqlite:")) server.cli(["backup", join(server.dir, "check.db")]);
});
