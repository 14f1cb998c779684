// Business access and the table/procedure protocol: who sees what, and how bad requests are refused.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { PUBLISHABLE_KEY, signedIn, startServer } from "./harness.mjs";

let server, ana, beto, caja, almacen, bakery;
before(async () => {
  server = await startServer();
  server.addUser("ana@tienda.cl");
  server.addUser("beto@tienda.cl");
  server.addUser("caja@tienda.cl");
  bakery = server.addBusiness("Panadería Ana", "ana@tienda.cl");
  almacen = server.addBusiness("Almacén Beto", "beto@tienda.cl");
  server.addMember(almacen, "ana@tienda.cl", "viewer");
  server.addMember(bakery, "caja@tienda.cl", "cashier");
  ana = await signedIn(server, "ana@tienda.cl");
  beto = await signedIn(server, "beto@tienda.cl");
  caja = await signedIn(server, "caja@tienda.cl");
});
after(() => server.stop());

test("my_business_access lists each business with the codes of the user's role there", async () => {
  const { data, error } = await ana.rpc("my_business_access");
  assert.equal(error, null);
  assert.deepEqual(data.map((b) => [b.trade_name, b.role]), [["Panadería Ana", "admin"], ["Almacén Beto", "viewer"]]);
  assert.ok(data[0].permission_codes.includes("users.manage"));
  assert.ok(data[1].permission_codes.every((c) => c.endsWith(".read")));
  const { data: cashier } = await caja.rpc("my_business_access");
  assert.deepEqual(cashier[0].permission_codes.sort(), ["customers.manage", "customers.read", "inventory.read", "products.read", "sales.create", "sales.read"]);
});

describe("branches table", () => {
  test("members read their businesses' branches and nothing of others", async () => {
    const { data } = await beto.from("branches").select("id, name").eq("business_id", bakery);
    assert.deepEqual(data, []);
    const { data: own, error } = await ana.from("branches").select("id, name").eq("business_id", bakery).eq("is_active", true);
    assert.equal(error, null);
    assert.deepEqual(own.map((b) => b.name), ["Casa matriz"]);
    const { data: one } = await ana.from("branches").select("id").eq("business_id", bakery).limit(1).single();
    assert.ok(one.id);
  });

  test("writes need the permission code in that very business", async () => {
    const insert = (client, business) => client.from("branches").insert({ business_id: business, name: "Sucursal Norte" });
    assert.equal((await insert(beto, bakery)).error.code, "42501");
    assert.equal((await insert(caja, bakery)).error.code, "42501");
    assert.equal((await insert(ana, almacen)).error.code, "42501", "a viewer may not write");
    const created = await ana.from("branches").insert({ business_id: bakery, name: "Sucursal Norte" }).select().single();
    assert.equal(created.error, null);
    assert.equal(created.data.is_active, true);
    const again = (await insert(ana, bakery)).error;
    assert.equal(again.code, "23505");
    assert.match(again.message, /^BRANCH_NAME_EXISTS/);

    const stolen = await beto.from("branches").update({ name: "Mía" }).eq("id", created.data.id).select();
    assert.ok(stolen.error || stolen.data.length === 0);
    const { data: renamed } = await ana.from("branches").update({ is_active: false }).eq("id", created.data.id).select("name, is_active");
    assert.deepEqual(renamed, [{ name: "Sucursal Norte", is_active: false }]);
  });

  test("single() on no rows answers the client's not-exactly-one error", async () => {
    const { error } = await ana.from("branches").select("id").eq("name", "No existe").single();
    assert.equal(error.code, "PGRST116");
  });

  test("values are matched raw, not as SQL", async () => {
    const { data, error } = await ana.from("branches").select("id").eq("name", "x' OR '1'='1");
    assert.equal(error, null);
    assert.deepEqual(data, []);
  });
});

test("procedures of another business are refused", async () => {
  for (const [name, args] of [
    ["get_business_settings", { target_business_id: bakery }],
    ["list_business_users", { target_business_id: bakery }],
  ]) {
    const { error } = await beto.rpc(name, args);
    assert.equal(error.code, "42501", name);
  }
  assert.equal((await caja.rpc("list_business_users", { target_business_id: bakery })).error.code, "42501");
  const { error } = await server.client().rpc("my_business_access");
  assert.equal(error.code, "42501");
});

describe("bad requests get clear refusals", () => {
  const raw = (path, init = {}) =>
    fetch(`${server.url}${path}`, { ...init, headers: { apikey: PUBLISHABLE_KEY, "Content-Type": "application/json", ...init.headers } });

  test("unknown procedure, table, column, operator and argument", async () => {
    assert.equal((await ana.rpc("drop_everything")).error.code, "PGRST202");
    assert.equal((await ana.from("secrets").select("*")).error.code, "PGRST205");
    assert.equal((await ana.from("branches").select("id, password")).error.code, "42703");
    assert.equal((await ana.from("branches").select("id").eq("nope", 1)).error.code, "42703");
    assert.equal((await ana.from("branches").select("id").filter("name", "regex", "x")).error.code, "PGRST100");
    const unknown = await ana.rpc("get_business_settings", { target_business_id: bakery, extra: 1 });
    assert.equal(unknown.error.code, "PGRST202");
    const illTyped = await ana.rpc("get_business_settings", { target_business_id: 42 });
    assert.match(illTyped.error.message, /target_business_id/);
  });

  test("malformed JSON, oversized bodies, missing or wrong keys", async () => {
    const { data } = await ana.auth.getSession();
    const auth = { Authorization: `Bearer ${data.session.access_token}` };
    const malformed = await raw("/rest/v1/rpc/my_business_access", { method: "POST", body: "{nope", headers: auth });
    assert.equal(malformed.status, 400);
    assert.equal((await malformed.json()).code, "PGRST102");

    const huge = await raw("/rest/v1/branches", { method: "POST", body: JSON.stringify({ name: "x".repeat(8 << 20) }), headers: auth });
    assert.equal(huge.status, 413);
    assert.ok((await huge.json()).message);

    const noKey = await fetch(`${server.url}/rest/v1/rpc/my_business_access`, { method: "POST", body: "{}" });
    assert.equal(noKey.status, 401);
    const badKey = await raw("/rest/v1/rpc/my_business_access", { method: "POST", body: "{}", headers: { apikey: "sb_publishable_wrong" } });
    assert.equal(badKey.status, 401);
    const badToken = await raw("/rest/v1/rpc/my_business_access", { method: "POST", body: "{}", headers: { Authorization: "Bearer a.b.c" } });
    assert.equal(badToken.status, 401);
    assert.equal((await badToken.json()).code, "PGRST301");
  });

  test("browsers get CORS answers, also on errors", async () => {
    const preflight = await fetch(`${server.url}/rest/v1/rpc/my_business_access`, {
      method: "OPTIONS",
      headers: { Origin: "tendalia://app", "Access-Control-Request-Headers": "authorization,apikey" },
    });
    assert.equal(preflight.status, 204);
    assert.match(preflight.headers.get("access-control-allow-headers"), /authorization/);
    const refused = await fetch(`${server.url}/rest/v1/rpc/x`, { method: "POST", headers: { Origin: "http://localhost:5173" } });
    assert.equal(refused.headers.get("access-control-allow-origin"), "http://localhost:5173");
  });
});
