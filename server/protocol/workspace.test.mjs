// Creating a business, its settings and its people.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { followLink, linkIn, signedIn, startServer } from "./harness.mjs";

let server;
before(async () => {
  server = await startServer();
});
after(() => server.stop());

describe("create_business_with_admin", () => {
  test("refuses a bad RUT, creates once with its first branch, refuses a second", async () => {
    server.addUser("nueva@tienda.cl");
    const client = await signedIn(server, "nueva@tienda.cl");
    const create = (rut) =>
      client.rpc("create_business_with_admin", { business_trade_name: "Ferretería Sol", business_legal_name: "Sol SpA", business_rut: rut });
    assert.match((await create("12.345.678-9")).error.message, /^INVALID_RUT/);
    assert.deepEqual((await client.rpc("my_business_access")).data, []);

    // Two submissions at once (a double click) make one business.
    const results = await Promise.all([create("12.345.678-5"), create("12.345.678-5")]);
    assert.equal(results.filter((r) => r.error === null).length, 1);
    assert.match(results.find((r) => r.error).error.message, /MEMBERSHIP_ALREADY_EXISTS/);
    const { data: access } = await client.rpc("my_business_access");
    assert.equal(access.length, 1);
    assert.equal(access[0].role_name, "Administrador");
    const { data: branches } = await client.from("branches").select("name, is_active").eq("business_id", access[0].business_id);
    assert.deepEqual(branches, [{ name: "Casa matriz", is_active: true }]);
  });
});

describe("business settings", () => {
  let business, admin, viewer;
  before(async () => {
    server.addUser("duena@tienda.cl");
    server.addUser("mira@tienda.cl");
    business = server.addBusiness("Bazar Luz", "duena@tienda.cl");
    server.addMember(business, "mira@tienda.cl", "viewer");
    admin = await signedIn(server, "duena@tienda.cl");
    viewer = await signedIn(server, "mira@tienda.cl");
  });

  const settings = (overrides = {}) => ({
    target_business_id: business,
    target_trade_name: "Bazar Luz y Sombra",
    target_legal_name: "Luz SpA",
    target_rut: "",
    target_address: "Av. Siempre Viva 742",
    target_phone: "",
    target_email: "",
    target_vat_rate: 19.5,
    target_prices_include_vat: false,
    target_allow_negative_stock: true,
    target_receipt_footer: "Gracias por su compra",
    target_receipt_show_rut: false,
    target_receipt_show_address: true,
    ...overrides,
  });

  test("defaults, a saved change, and the new trade name in the access list", async () => {
    const { data: initial } = await viewer.rpc("get_business_settings", { target_business_id: business }).single();
    assert.equal(initial.currency_code, "CLP");
    assert.equal(initial.vat_rate, 19);
    assert.equal(initial.prices_include_vat, true);
    assert.equal(initial.time_zone, "America/Santiago");

    const { error } = await admin.rpc("update_business_settings", settings());
    assert.equal(error, null);
    const { data } = await admin.rpc("get_business_settings", { target_business_id: business }).single();
    assert.equal(data.trade_name, "Bazar Luz y Sombra");
    assert.equal(data.rut, null, "an emptied RUT is stored as nothing");
    assert.equal(data.vat_rate, 19.5);
    assert.equal(data.allow_negative_stock, true);
    const { data: access } = await admin.rpc("my_business_access");
    assert.equal(access[0].trade_name, "Bazar Luz y Sombra");
  });

  test("refuses what the form refuses, and callers without settings.manage", async () => {
    for (const bad of [{ target_vat_rate: 19.555 }, { target_vat_rate: 101 }, { target_trade_name: "  " }, { target_email: "no-es-correo" }]) {
      const { error } = await admin.rpc("update_business_settings", settings(bad));
      assert.match(error.message, /^INVALID_INPUT/, JSON.stringify(bad));
    }
    assert.equal((await viewer.rpc("update_business_settings", settings())).error.code, "42501");
  });
});

describe("users and invitations", () => {
  let business, admin;
  before(async () => {
    server.addUser("jefa@tienda.cl", "contraseña-segura-1", "Jefa Pérez");
    business = server.addBusiness("Minimarket Sur", "jefa@tienda.cl");
    admin = await signedIn(server, "jefa@tienda.cl");
  });

  test("an invited person gets an e-mail, sets a password through it and enters with the role", async () => {
    const { data, error } = await admin.functions.invoke("create-business-user", {
      body: { businessId: business, fullName: "Carlos Caja", email: "Carlos@Tienda.cl", roleCode: "cashier" },
      headers: { Origin: "tendalia://app" },
    });
    assert.equal(error, null);
    assert.equal(data.ok, true);

    const { data: users } = await admin.rpc("list_business_users", { target_business_id: business });
    const carlos = users.find((u) => u.email === "carlos@tienda.cl");
    assert.equal(carlos.full_name, "Carlos Caja");
    assert.equal(carlos.role_name, "Vendedor o cajero");
    assert.equal(carlos.status, "invited");

    const message = server.mail().find((m) => m.to === "carlos@tienda.cl");
    assert.match(message.subject, /Minimarket Sur/);
    assert.match(message.text, /Jefa Pérez \(jefa@tienda\.cl\) te dio acceso a Minimarket Sur/);

    // Sent again (the first one lost): a new link, and the earlier one still works until used.
    const { data: again, error: againError } = await admin.rpc("resend_invitation", {
      target_business_id: business,
      target_membership_id: carlos.membership_id,
    });
    assert.equal(againError, null);
    assert.equal(again.email, "carlos@tienda.cl");
    const links = server.mail().filter((m) => m.to === "carlos@tienda.cl").map((m) => linkIn(m.text));
    assert.equal(new Set(links).size, 2);
    const follow = await followLink(links[1]);
    const location = new URL(follow.headers.get("location"));
    assert.equal(location.origin + location.pathname, `${server.url}/restablecer-contrasena`);
    const fragment = new URLSearchParams(location.hash.slice(1));
    assert.equal(fragment.get("type"), "invite");

    const client = server.client();
    await client.auth.setSession({ access_token: fragment.get("access_token"), refresh_token: fragment.get("refresh_token") });
    assert.equal((await client.auth.updateUser({ password: "clave-de-carlos-1" })).error, null);
    const carlosIn = await signedIn(server, "carlos@tienda.cl", "clave-de-carlos-1");
    const { data: access } = await carlosIn.rpc("my_business_access");
    assert.deepEqual(access.map((a) => [a.trade_name, a.role]), [["Minimarket Sur", "cashier"]]);
    const { data: after } = await admin.rpc("list_business_users", { target_business_id: business });
    assert.equal(after.find((u) => u.email === "carlos@tienda.cl").status, "active");
    const { error: notPending } = await admin.rpc("resend_invitation", {
      target_business_id: business,
      target_membership_id: carlos.membership_id,
    });
    assert.match(notPending.message, /^INVITATION_NOT_PENDING/);
  });

  test("a new and an existing address get the same answer; the existing person is told who, and may leave", async () => {
    const add = (email) =>
      admin.functions.invoke("create-business-user", {
        body: { businessId: business, fullName: "Alguien", email, roleCode: "viewer" },
      });
    server.addUser("experta@tienda.cl", "contraseña-segura-1", "Experta Rojas");
    const existing = await add("experta@tienda.cl");
    const unknown = await add("nadie@tienda.cl");
    assert.equal(existing.error, null);
    assert.equal(unknown.error, null);
    assert.deepEqual(existing.data, { ok: true });
    assert.deepEqual(unknown.data, existing.data);

    const message = server.mail().find((m) => m.to === "experta@tienda.cl");
    assert.match(message.subject, /^Te dieron acceso a Minimarket Sur/);
    assert.match(message.text, /Jefa Pérez \(jefa@tienda\.cl\) te dio acceso a Minimarket Sur en Tendalia como Usuario de consulta/);
    assert.equal(linkIn(message.text), undefined, "no invitation: the account has its password");
    const decline = message.text.match(/No conozco este negocio: (\S+)/)?.[1];
    assert.ok(decline?.startsWith(`${server.url}/auth/v1/decline?token=`), message.text);

    const experta = await signedIn(server, "experta@tienda.cl");
    const access = async () => (await experta.rpc("my_business_access")).data.map((a) => a.trade_name);
    assert.deepEqual(await access(), ["Minimarket Sur"]);
    // Opening the link (a mail scanner, a preview) only asks.
    for (let i = 0; i < 2; i++) {
      const page = await fetch(decline);
      assert.equal(page.status, 200);
      const html = await page.text();
      assert.match(html, /Minimarket Sur/);
      assert.match(html, /<button type="submit">No conozco este negocio<\/button>/);
      assert.equal(page.headers.get("cache-control"), "no-store");
      assert.match(page.headers.get("content-security-policy"), /default-src 'none'/);
    }
    assert.deepEqual(await access(), ["Minimarket Sur"]);
    // Its button removes the membership, once.
    const pressed = await followLink(decline);
    assert.equal(pressed.status, 200);
    assert.match(await pressed.text(), /ya no pertenece a <strong>Minimarket Sur<\/strong>/);
    assert.deepEqual(await access(), []);
    const { data: users } = await admin.rpc("list_business_users", { target_business_id: business });
    assert.equal(users.find((u) => u.email === "experta@tienda.cl"), undefined);
    assert.equal((await followLink(decline)).status, 410);
    assert.equal((await fetch(decline)).status, 410);
    assert.equal((await fetch(`${server.url}/auth/v1/decline?token=inventado`)).status, 410);

    // Added again, the old link does not remove the new membership.
    assert.equal((await add("experta@tienda.cl")).error, null);
    assert.equal((await followLink(decline)).status, 410);
    assert.deepEqual(await access(), ["Minimarket Sur"]);
  });

  test("a business adds at most 30 people an hour", async () => {
    server.addUser("dueno@feria.cl");
    const fair = server.addBusiness("Feria Norte", "dueno@feria.cl");
    const owner = await signedIn(server, "dueno@feria.cl");
    const add = (i) =>
      owner.functions.invoke("create-business-user", {
        body: { businessId: fair, fullName: `Persona ${i}`, email: `persona${i}@feria.cl`, roleCode: "viewer" },
      });
    for (let i = 1; i <= 30; i++) assert.equal((await add(i)).error, null, `addition ${i}`);
    const refused = await add(31);
    assert.equal(refused.error.context.status, 429);
    const body = await refused.error.context.json();
    assert.equal(body.code, "RATE_LIMIT");
    assert.match(body.error, /muchas personas en la última hora/);
    const { data: users } = await owner.rpc("list_business_users", { target_business_id: fair });
    assert.equal(users.length, 31, "the owner and thirty people; the 31st was not added");
    assert.equal(server.mail().filter((m) => m.to === "persona31@feria.cl").length, 0);
    // Another business is not held back by this one.
    assert.equal((await admin.functions.invoke("create-business-user", {
      body: { businessId: business, fullName: "Otra Persona", email: "persona31@feria.cl", roleCode: "viewer" },
    })).error, null);
  });

  test("refusals come back as a readable sentence in error", async () => {
    const invoke = (client, body) => client.functions.invoke("create-business-user", { body });
    const readable = async (result) => (await result.error.context.json()).error;
    const duplicate = await invoke(admin, { businessId: business, fullName: "Jefa", email: "jefa@tienda.cl", roleCode: "admin" });
    assert.equal(await readable(duplicate), "Ese correo ya pertenece a un usuario de este negocio.");
    const badRole = await invoke(admin, { businessId: business, fullName: "Otro", email: "otro@tienda.cl", roleCode: "owner" });
    assert.equal(await readable(badRole), "Elige un rol válido.");
    server.addUser("ajena@tienda.cl");
    const outsider = await signedIn(server, "ajena@tienda.cl");
    const refused = await invoke(outsider, { businessId: business, fullName: "Otro", email: "otro@tienda.cl", roleCode: "viewer" });
    assert.equal(refused.error.context.status, 403);
    assert.match(await readable(refused), /Tu rol no permite/);
  });
});
