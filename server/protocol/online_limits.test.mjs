// How often the storefront answers one sender, behind a trusted proxy that names each client in
// X-Forwarded-For: a flooding sender meets its own limit without closing the storefront to anyone
// else, a retried request id counts once, and a client guessing storefront addresses is stopped.
// Run also on PostgreSQL with two servers sharing the database (TENDALIA_TEST_PG_URL,
// TENDALIA_TEST_SERVERS=2): requests alternate between the servers.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, before, test } from "node:test";
import { PUBLISHABLE_KEY, signedIn, startServer } from "./harness.mjs";

let server, business, slug, coffee, sent = 0;
before(async () => {
  server = await startServer({ extraArgs: ["--trusted-proxy", "127.0.0.1"] });
  server.addUser("duena@tienda.cl");
  business = server.addBusiness("Almacén Rosa", "duena@tienda.cl");
  const owner = await signedIn(server, "duena@tienda.cl");
  const branch = (await owner.from("branches").select("id").eq("business_id", business).single()).data.id;
  slug = (await owner.from("businesses").select("public_store_slug").eq("id", business).single()).data.public_store_slug;
  const { data, error } = await owner.rpc("create_product", {
    target_business_id: business, target_category_id: null, target_internal_code: "K-1", target_barcode: "",
    target_name: "Café", target_brand: "", target_description: "", target_purchase_price: 400, target_sale_price: 1190,
    target_minimum_stock: 0, target_unit_code: "unidad", target_branch_id: branch, target_initial_stock: 100,
  });
  assert.equal(error, null);
  coffee = data;
});
after(async () => server.stop());

// One request as the proxy forwards it for the client at `from`; answers the status and the body.
async function rpc(name, body, from) {
  const url = server.urls[sent++ % server.urls.length];
  const answer = await fetch(`${url}/rest/v1/rpc/${name}`, {
    method: "POST",
    headers: { apikey: PUBLISHABLE_KEY, "content-type": "application/json", "X-Forwarded-For": `198.51.100.200, ${from}` },
    body: JSON.stringify(body),
  });
  return { status: answer.status, body: await answer.json().catch(() => null) };
}
const order = (from, { request = randomUUID(), quantity = 1 } = {}) =>
  rpc("create_public_order", {
    target_slug: slug, target_request_id: request, target_customer_name: "Ana Pérez", target_customer_phone: "+56 9 1234 5678",
    target_customer_email: "", target_delivery_address: "", target_notes: "", target_items: [{ productId: coffee, quantity }],
  }, from);

test("one sender flooding the storefront meets its own limit, and other customers still order", async () => {
  // 640 orders the stock refuses, more than the storefront's whole hour, sent 20 at a time.
  const statuses = [];
  for (let batch = 0; batch < 32; batch++) {
    const answers = await Promise.all(Array.from({ length: 20 }, () => order("203.0.113.9", { quantity: 1000 })));
    statuses.push(...answers.map((a) => a.status));
  }
  assert.equal(statuses.filter((s) => s === 400).length, 30, "the sender's first 30 reach the storefront");
  assert.equal(statuses.filter((s) => s === 429).length, 610);
  const refused = await order("203.0.113.9");
  assert.equal(refused.status, 429);
  assert.match(refused.body.message, /RATE_LIMIT/);

  for (const customer of ["192.0.2.10", "192.0.2.11", "192.0.2.12"]) {
    const placed = await order(customer);
    assert.equal(placed.status, 200, `${customer}: ${JSON.stringify(placed.body)}`);
    assert.match(placed.body[0].reference, /^WEB-\d+$/);
  }
});

test("an order sent again with its request id is answered again and counted once", async () => {
  const request = randomUUID();
  const first = await order("192.0.2.20", { request });
  assert.equal(first.status, 200);
  for (let i = 0; i < 35; i++) {
    const again = await order("192.0.2.20", { request: i % 2 ? request.toUpperCase() : request });
    assert.deepEqual([again.status, again.body], [200, first.body]);
  }
  // The retries left the sender its whole allowance: 29 new orders still pass, the 31st does not.
  for (let i = 0; i < 29; i++) assert.equal((await order("192.0.2.20")).status, 200, `order ${i + 2}`);
  assert.equal((await order("192.0.2.20")).status, 429);
});

test("a client guessing storefront addresses is stopped; the others still read the store", async () => {
  const guesses = await Promise.all(
    Array.from({ length: 100 }, (_, i) => rpc("get_public_store", { target_slug: `tienda-${i}` }, "203.0.113.50")),
  );
  assert.ok(guesses.every((g) => g.status === 400 && /STORE_NOT_AVAILABLE/.test(g.body.message)));
  const stopped = await rpc("get_public_store", { target_slug: slug }, "203.0.113.50");
  assert.equal(stopped.status, 429);
  assert.match(stopped.body.message, /RATE_LIMIT/);
  const other = await rpc("get_public_store", { target_slug: slug }, "192.0.2.30");
  assert.equal(other.status, 200);
  assert.equal(other.body.business.name, "Almacén Rosa");
  // Reading a store that exists costs nothing: a customer browsing all day is never stopped.
  for (let i = 0; i < 120; i++) assert.equal((await rpc("get_public_store", { target_slug: slug }, "192.0.2.31")).status, 200);
});
