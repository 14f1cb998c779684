// Payment links over the real protocol: create-payment-request through the official client, the
// sandbox checkout page as a phone opens it, and the confirmation address refusing what the
// processor did not sign.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { FunctionsHttpError } from "@supabase/supabase-js";
import { signedIn, startServer } from "./harness.mjs";

let server, owner, cashier, stranger, business;
before(async () => {
  server = await startServer();
  server.addUser("duena@tienda.cl");
  server.addUser("caja@tienda.cl");
  server.addUser("bodega@tienda.cl");
  server.addUser("otra@tienda.cl");
  business = server.addBusiness("Kiosko <Luna> & Cía", "duena@tienda.cl");
  server.addBusiness("Otra Tienda", "otra@tienda.cl");
  server.addMember(business, "caja@tienda.cl", "cashier");
  server.addMember(business, "bodega@tienda.cl", "inventory");
  [owner, cashier, stranger] = await Promise.all([
    signedIn(server, "duena@tienda.cl"),
    signedIn(server, "caja@tienda.cl"),
    signedIn(server, "otra@tienda.cl"),
  ]);
});
after(async () => {
  if (process.env.DUMP_STDERR) console.error(server.stderr());
  await server.stop();
});

async function create(client, body) {
  const { data, error } = await client.functions.invoke("create-payment-request", { body });
  if (!error) return { data };
  assert.ok(error instanceof FunctionsHttpError, String(error));
  return { status: error.context.status, body: await error.context.json() };
}
const charge = (client, extra = {}) =>
  create(client, { businessId: business, amount: 25000, description: "Pedido 1042", payerEmail: null, ...extra });
const list = async (client) => {
  const { data, error } = await client.rpc("list_payment_requests", { target_business_id: business, target_limit: 50 });
  assert.equal(error, null);
  return data;
};
// The page as another server behind the same balancer may answer it.
const onServer = (url, i) => url.replace(server.url, server.urls[i % server.urls.length]);
const decide = (url, decision, i = 1) =>
  fetch(onServer(url, i), {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams({ decision }),
    redirect: "manual",
  });

test("a charge is made with its checkout page, and refused when it breaks a rule", async () => {
  const { data } = await charge(cashier, { description: "  <b>Torta</b> \"mil hojas\"  " });
  assert.match(data.checkoutUrl, new RegExp(`^${server.url}/pagos/sandbox/[A-Za-z0-9_-]{22}$`));
  assert.equal(data.reference, "COB-000001");
  assert.equal(data.amount, 25000);
  assert.equal(data.description, '<b>Torta</b> "mil hojas"');
  assert.ok(Date.parse(data.expiresAt) - Date.now() > 23.9 * 3600 * 1000);

  const page = await fetch(data.checkoutUrl);
  assert.equal(page.status, 200);
  const csp = page.headers.get("content-security-policy");
  assert.match(csp, /default-src 'none'/);
  assert.match(csp, /form-action 'self'/);
  assert.match(csp, /frame-ancestors 'none'/);
  const html = await page.text();
  assert.ok(html.includes("Prueba: no se mueve dinero"), "the sandbox says it moves no money");
  assert.equal(data.isTest, true);
  assert.ok(html.includes("&lt;b&gt;Torta&lt;/b&gt; &quot;mil hojas&quot;"), html);
  assert.ok(html.includes("Kiosko &lt;Luna&gt; &amp; Cía"));
  assert.ok(html.includes("$25.000"));
  assert.ok(!/<script|<b>|https?:\/\/(?!127\.0\.0\.1)/.test(html.replace(/<meta[^>]*>/g, "")), "no script, no outside resource");
  assert.ok(!/[?&]|apikey/.test(new URL(data.checkoutUrl).search));

  const refusals = [
    [{ amount: 0 }, "INVALID_AMOUNT"],
    [{ amount: 99.5 }, "INVALID_AMOUNT"],
    [{ description: "x" }, "INVALID_DESCRIPTION"],
    [{ payerEmail: "sin-arroba" }, "INVALID_EMAIL"],
  ];
  for (const [extra, code] of refusals) {
    const answer = await charge(owner, extra);
    assert.equal(answer.status, 400, JSON.stringify(extra));
    assert.equal(answer.body.code, code);
    assert.ok(answer.body.error.length > 10 && !answer.body.error.includes(code), answer.body.error);
  }
  const outsider = await charge(stranger);
  assert.equal(outsider.status, 403);
  assert.equal(outsider.body.error, "No tienes permiso para crear cobros en este negocio.");
  const keeper = await charge(await signedIn(server, "bodega@tienda.cl"));
  assert.equal(keeper.status, 403);
  const { error } = await stranger.rpc("list_payment_requests", { target_business_id: business, target_limit: 50 });
  assert.equal(error.code, "42501");
  assert.deepEqual((await list(owner)).map((r) => [r.reference, r.is_test]), [["COB-000001", true]]);
});

test("a server without a payment processor refuses to make links, saying they are not set up", async () => {
  const bare = await startServer({ extraArgs: ["--payments", "none"] });
  try {
    bare.addUser("duena@tienda.cl");
    const shop = bare.addBusiness("Kiosko", "duena@tienda.cl");
    const client = await signedIn(bare, "duena@tienda.cl");
    const { error } = await client.functions.invoke("create-payment-request", {
      body: { businessId: shop, amount: 25000, description: "Pedido 1042", payerEmail: null },
    });
    assert.ok(error instanceof FunctionsHttpError, String(error));
    assert.equal(error.context.status, 400);
    const body = await error.context.json();
    assert.equal(body.code, "PAYMENTS_NOT_SET_UP");
    assert.match(body.error, /^Los enlaces de pago no están configurados en este servidor\./);
    const { data } = await client.rpc("list_payment_requests", { target_business_id: shop, target_limit: 50 });
    assert.deepEqual(data, [], "nothing was recorded");
    assert.equal((await fetch(`${bare.url}/pagos/sandbox/${"A".repeat(22)}`)).status, 404, "no sandbox pages");
    const confirmation = await fetch(`${bare.url}/pagos/confirmaciones`, { method: "POST", body: "token=abc" });
    assert.equal(confirmation.status, 404);
  } finally {
    await bare.stop();
  }
});

test("paying or rejecting on the checkout page settles the charge once", async () => {
  const paid = (await charge(owner, { description: "Pedido pagado", amount: 3990 })).data;
  const rejected = (await charge(owner, { description: "Pedido rechazado", amount: 1200 })).data;

  const answer = await decide(paid.checkoutUrl, "pagar");
  assert.equal(answer.status, 303);
  assert.equal(answer.headers.get("location"), new URL(paid.checkoutUrl).pathname);
  assert.match(await (await fetch(paid.checkoutUrl)).text(), /Pago aprobado/);
  await decide(rejected.checkoutUrl, "rechazar", 0);
  assert.match(await (await fetch(rejected.checkoutUrl)).text(), /Pago rechazado/);

  // A second press, either way, changes nothing.
  await decide(paid.checkoutUrl, "rechazar");
  await decide(rejected.checkoutUrl, "pagar");
  const byReference = Object.fromEntries((await list(owner)).map((r) => [r.reference, r]));
  assert.equal(byReference[paid.reference].status, "approved");
  assert.equal(byReference[rejected.reference].status, "rejected");
  assert.equal(byReference[paid.reference].checkout_url, paid.checkoutUrl);

  const unknown = await fetch(`${server.url}/pagos/sandbox/${"A".repeat(22)}`);
  assert.equal(unknown.status, 404);
  assert.match(await unknown.text(), /no existe/);
});

test("the confirmation address refuses what the processor did not sign", async () => {
  const { data } = await charge(owner, { description: "Pedido firmado" });
  const checkout = new URL(data.checkoutUrl).pathname.split("/").pop();
  const body = JSON.stringify({ checkout_id: checkout, outcome: "approved", amount: 25000, event_id: "e-1" });
  const now = Math.floor(Date.now() / 1000);
  const attempts = [
    {},
    { "X-Tendalia-Signature": `t=${now},v1=${"0".repeat(64)}` },
    { "X-Tendalia-Signature": `t=${now},v1=zz` },
    { "X-Tendalia-Signature": "cualquier cosa" },
  ];
  for (const headers of attempts) {
    const answer = await fetch(`${server.urls.at(-1)}/pagos/confirmaciones`, {
      method: "POST",
      headers: { "Content-Type": "application/json", ...headers },
      body,
    });
    assert.equal(answer.status, 401, JSON.stringify(headers));
    assert.equal((await answer.json()).code, "INVALID_SIGNATURE");
  }
  const row = (await list(owner)).find((r) => r.reference === data.reference);
  assert.equal(row.status, "pending");
});
