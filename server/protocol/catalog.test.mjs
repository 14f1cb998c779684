// Products, categories, the stock ledger and the pictures bucket.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, before, describe, test } from "node:test";
import { signedIn, startServer } from "./harness.mjs";

let server, admin, viewer, outsider, business, otherBusiness, branch, branch2;
before(async () => {
  server = await startServer();
  server.addUser("duena@tienda.cl");
  server.addUser("mira@tienda.cl");
  server.addUser("otra@tienda.cl");
  business = server.addBusiness("Almacén Don Pepe", "duena@tienda.cl");
  otherBusiness = server.addBusiness("Botillería Otra", "otra@tienda.cl");
  server.addMember(business, "mira@tienda.cl", "viewer");
  admin = await signedIn(server, "duena@tienda.cl");
  viewer = await signedIn(server, "mira@tienda.cl");
  outsider = await signedIn(server, "otra@tienda.cl");
  branch = (await admin.from("branches").select("id").eq("business_id", business).single()).data.id;
  branch2 = (await admin.from("branches").insert({ business_id: business, name: "Sucursal Centro" }).select("id").single()).data.id;
});
after(async () => { if (process.env.DUMP_STDERR) console.error(server.stderr()); await server.stop(); });

let codes = 0;
const product = (overrides = {}) => ({
  target_business_id: business,
  target_category_id: null,
  target_internal_code: `P-${++codes}`,
  target_barcode: "",
  target_name: "Pan amasado",
  target_brand: "",
  target_description: "",
  target_purchase_price: 800,
  target_sale_price: 1200,
  target_minimum_stock: 5,
  target_unit_code: "unidad",
  target_branch_id: branch,
  target_initial_stock: 0,
  ...overrides,
});
const create = async (client, overrides) => client.rpc("create_product", product(overrides));
const adjust = (client, productId, delta, type, extra = {}) =>
  client.rpc("adjust_inventory", {
    target_business_id: business,
    target_branch_id: branch,
    target_product_id: productId,
    target_delta: delta,
    target_type: type,
    target_reason: "Conteo",
    target_operation_id: randomUUID(),
    target_unit_cost: null,
    ...extra,
  });
const listed = async (id) => (await admin.rpc("list_products", { target_business_id: business })).data.find((p) => p.id === id);

describe("products", () => {
  test("create puts the initial stock in the branch as a movement; the list computes margin and stock", async () => {
    const { data: id, error } = await create(admin, { target_initial_stock: 12.5, target_unit_code: "kg", target_name: "Queso mantecoso" });
    assert.equal(error, null);
    assert.equal(typeof id, "string");
    const row = await listed(id);
    assert.equal(row.margin_percent, 33.3);
    assert.equal(row.total_stock, 12.5);
    assert.equal(row.is_active, true);
    const { data: history } = await admin.rpc("list_inventory_movements", { target_business_id: business, target_product_id: id, target_branch_id: null });
    assert.deepEqual(history.map((m) => [m.movement_type, m.quantity_delta, m.balance_after, m.reason]), [["manual_in", 12.5, 12.5, "Stock inicial"]]);
    const { data: detail } = await admin.rpc("get_product", { target_business_id: business, target_product_id: id });
    assert.equal(detail.length, 1);
    assert.equal(detail[0].barcode, null, "a blank barcode is stored as nothing");
  });

  test("internal codes and barcodes are unique per business; refusals carry the word duplicate", async () => {
    await create(admin, { target_internal_code: "DUP-1", target_barcode: "7801234567890" });
    assert.match((await create(admin, { target_internal_code: "DUP-1" })).error.message, /duplicate/);
    assert.match((await create(admin, { target_barcode: "7801234567890" })).error.message, /duplicate/);
    assert.equal((await create(admin, { target_barcode: "" })).error, null, "blank barcodes never collide");
    assert.equal((await create(admin, { target_barcode: "" })).error, null);
    // Another business may use the same codes.
    const { error } = await outsider.rpc("create_product", product({ target_business_id: otherBusiness, target_internal_code: "DUP-1", target_branch_id: (await outsider.from("branches").select("id").eq("business_id", otherBusiness).single()).data.id }));
    assert.equal(error, null);
  });

  test("every field rule is checked by the server", async () => {
    const { data: foreignCategory } = await outsider.from("categories").insert({ business_id: otherBusiness, name: "Ajena" }).select("id").single();
    for (const bad of [
      { target_name: "P" },
      { target_internal_code: "  " },
      { target_unit_code: "docena" },
      { target_purchase_price: -1 },
      { target_sale_price: 1200.5 },
      { target_minimum_stock: 1.0005 },
      { target_initial_stock: -2 },
      { target_category_id: foreignCategory.id },
    ]) {
      const { error } = await create(admin, bad);
      assert.match(error?.message ?? "", /^INVALID_INPUT/, JSON.stringify(bad));
    }
    assert.match((await create(admin, { target_branch_id: randomUUID() })).error.message, /^INVALID_BRANCH/);
  });

  test("update and the active switch; rights per business and role", async () => {
    const { data: id } = await create(admin);
    assert.equal((await admin.rpc("update_product", { ...product({ target_name: "Pan de molde", target_sale_price: 2000 }), target_branch_id: undefined, target_initial_stock: undefined, target_product_id: id })).error, null);
    assert.equal((await listed(id)).name, "Pan de molde");
    assert.equal((await admin.rpc("set_product_active", { target_business_id: business, target_product_id: id, target_is_active: false })).error, null);
    assert.equal((await listed(id)).is_active, false);
    assert.equal((await create(viewer)).error.code, "42501");
    assert.equal((await outsider.rpc("list_products", { target_business_id: business })).error.code, "42501");
    const moved = await outsider.rpc("set_product_active", { target_business_id: otherBusiness, target_product_id: id, target_is_active: true });
    assert.match(moved.error.message, /INVALID_PRODUCT/);
    const { data: viewerRows } = await viewer.rpc("list_products", { target_business_id: business });
    assert.ok(viewerRows.length > 0, "readers may list");
  });
});

test("categories: members of the business read them; names repeat in no letter case", async () => {
  assert.equal((await admin.from("categories").insert({ business_id: business, name: "Lácteos", description: null })).error, null);
  assert.match((await admin.from("categories").insert({ business_id: business, name: "lácteos" })).error.message, /duplicate/);
  assert.ok((await admin.from("categories").insert({ business_id: business, name: "L" })).error);
  assert.equal((await viewer.from("categories").insert({ business_id: business, name: "Bebidas" })).error.code, "42501");
  const { data } = await viewer.from("categories").select("id, name, description, is_active").eq("business_id", business).order("name", { ascending: true });
  assert.deepEqual(data.map((c) => [c.name, c.is_active]), [["Lácteos", true]]);
});

describe("stock ledger", () => {
  test("the sign must agree with the kind; exits cannot go below zero; repeats are no-ops", async () => {
    const { data: id } = await create(admin, { target_initial_stock: 10 });
    for (const [delta, type] of [[-1, "manual_in"], [1, "loss"], [0, "manual_in"], [1.0001, "manual_in"], [1, "sale"]]) {
      const { error } = await adjust(admin, id, delta, type);
      assert.match(error.message, /^INVALID_(QUANTITY|MOVEMENT_TYPE)/, `${delta} ${type}`);
    }
    const loss = await adjust(admin, id, -2.5, "loss");
    assert.equal(loss.error, null);
    assert.equal(loss.data.balance_after, 7.5);
    assert.match((await adjust(admin, id, -8, "manual_out")).error.message, /^INSUFFICIENT_STOCK/);
    assert.equal((await adjust(admin, id, 1, "purchase")).data.balance_after, 8.5);

    const operation = randomUUID();
    const first = await adjust(admin, id, -1, "damage", { target_operation_id: operation });
    const again = await adjust(admin, id, -1, "damage", { target_operation_id: operation });
    assert.deepEqual(again.data, first.data);
    assert.equal((await listed(id)).total_stock, 7.5);
    assert.equal((await adjust(viewer, id, 1, "manual_in")).error.code, "42501");
  });

  test("negative stock is allowed when the business says so", async () => {
    const { data: id } = await create(admin);
    const settings = (await admin.rpc("get_business_settings", { target_business_id: business }).single()).data;
    const save = (allow) =>
      admin.rpc("update_business_settings", {
        target_business_id: business, target_trade_name: settings.trade_name, target_legal_name: settings.legal_name,
        target_rut: "", target_address: "", target_phone: "", target_email: "", target_vat_rate: 19,
        target_prices_include_vat: true, target_allow_negative_stock: allow, target_receipt_footer: "",
        target_receipt_show_rut: true, target_receipt_show_address: true,
      });
    await save(true);
    assert.equal((await adjust(admin, id, -3, "manual_out")).data.balance_after, -3);
    await save(false);
    assert.match((await adjust(admin, id, -1, "manual_out")).error.message, /INSUFFICIENT_STOCK/);
  });

  test("concurrent exits on the last units never both succeed", async () => {
    const { data: id } = await create(admin, { target_initial_stock: 5 });
    const clients = await Promise.all(Array.from({ length: 4 }, () => signedIn(server, "duena@tienda.cl")));
    const results = await Promise.all(Array.from({ length: 12 }, (_, i) => adjust(clients[i % 4], id, -1, "manual_out")));
    assert.equal(results.filter((r) => r.error === null).length, 5);
    assert.ok(results.filter((r) => r.error).every((r) => /INSUFFICIENT_STOCK/.test(r.error.message)));
    assert.equal((await listed(id)).total_stock, 0);
  });

  test("inventory of a branch: every active product, flags and value; latest movements first", async () => {
    const { data: id } = await create(admin, { target_initial_stock: 3, target_minimum_stock: 3, target_purchase_price: 333 });
    const { data: rows } = await admin.rpc("list_inventory", { target_business_id: business, target_branch_id: branch });
    const row = rows.find((r) => r.product_id === id);
    assert.deepEqual([row.quantity, row.is_low_stock, row.is_out_of_stock, row.inventory_value], [3, true, false, 999]);
    const { data: other } = await admin.rpc("list_inventory", { target_business_id: business, target_branch_id: branch2 });
    const empty = other.find((r) => r.product_id === id);
    assert.deepEqual([empty.quantity, empty.is_low_stock, empty.is_out_of_stock, empty.inventory_value], [0, true, true, 0]);
    const { data: latest } = await admin.rpc("list_inventory_movements", { target_business_id: business, target_product_id: null, target_branch_id: branch });
    assert.equal(latest[0].product_name, "Pan amasado");
    assert.equal(latest[0].performed_by_name !== undefined, true);
    assert.ok(latest.length <= 100);
    const times = latest.map((m) => m.occurred_at);
    assert.deepEqual(times, [...times].sort().reverse());
  });
});

describe("pictures bucket", () => {
  const png = (bytes = 64) => new Blob([new Uint8Array([0x89, 0x50, 0x4e, 0x47, ...new Array(bytes).fill(7)])], { type: "image/png" });
  let productId;
  before(async () => {
    productId = (await create(admin)).data;
  });
  const path = (name = `${randomUUID()}.png`, owner = productId, biz = business) => `${biz}/${owner}/${name}`;

  test("upload, public read without sign-in, no overwrite, then removal", async () => {
    const objectPath = path();
    const { data, error } = await admin.storage.from("product-images").upload(objectPath, png(), { upsert: false });
    assert.equal(error, null);
    assert.equal(data.path, objectPath);
    const address = admin.storage.from("product-images").getPublicUrl(objectPath).data.publicUrl;
    const read = await fetch(address);
    assert.equal(read.status, 200);
    assert.equal(read.headers.get("content-type"), "image/png");
    assert.equal(read.headers.get("x-content-type-options"), "nosniff");
    assert.match(read.headers.get("cache-control"), /max-age/);
    assert.equal((await read.arrayBuffer()).byteLength, 68);

    const again = await admin.storage.from("product-images").upload(objectPath, png(10), { upsert: true });
    assert.equal(again.error.statusCode, "409");
    assert.equal((await (await fetch(address)).arrayBuffer()).byteLength, 68, "the first bytes stay");

    assert.equal((await admin.from("products").update({ image_path: objectPath }).eq("id", productId).eq("business_id", business)).error, null);
    const { data: removed } = await admin.storage.from("product-images").remove([objectPath]);
    assert.equal(removed.length, 1);
    assert.equal((await fetch(address)).status, 404);
  });

  test("rights: other businesses, signed-out callers, products of another business", async () => {
    const foreign = (await outsider.rpc("create_product", product({ target_business_id: otherBusiness, target_internal_code: "F-1", target_branch_id: (await outsider.from("branches").select("id").eq("business_id", otherBusiness).single()).data.id }))).data;
    assert.ok((await outsider.storage.from("product-images").upload(path(), png())).error);
    assert.ok((await viewer.storage.from("product-images").upload(path(), png())).error);
    assert.ok((await server.client().storage.from("product-images").upload(path(), png())).error);
    assert.ok((await admin.storage.from("product-images").upload(path(undefined, foreign), png())).error);
    assert.ok((await admin.storage.from("product-images").upload(path(undefined, productId, otherBusiness), png())).error);

    // image_path can point only at an object of that very product.
    const ownOther = (await create(admin)).data;
    const otherPath = path(undefined, ownOther);
    await admin.storage.from("product-images").upload(otherPath, png());
    assert.ok((await admin.from("products").update({ image_path: otherPath }).eq("id", productId).eq("business_id", business)).error);
    assert.equal((await admin.from("products").update({ image_path: null }).eq("id", productId).eq("business_id", business)).error, null);
  });

  test("size, type and path limits", async () => {
    const exactly = new Blob([new Uint8Array(5 * 1024 * 1024)], { type: "image/jpeg" });
    assert.equal((await admin.storage.from("product-images").upload(path("a.jpg"), exactly)).error, null);
    const over = new Blob([new Uint8Array(5 * 1024 * 1024 + 1)], { type: "image/jpeg" });
    assert.equal((await admin.storage.from("product-images").upload(path("b.jpg"), over)).error.statusCode, "413");
    const gif = new Blob([new Uint8Array(10)], { type: "image/gif" });
    assert.ok((await admin.storage.from("product-images").upload(path("c.gif"), gif)).error);
    for (const bad of [`${business}/${productId}/../x.png`, `${business}/${productId}/a\\b.png`, `../../etc/passwd`, `${business}/${productId}/x/y.png`]) {
      assert.ok((await admin.storage.from("product-images").upload(bad, png())).error, bad);
    }
    // The client folds empty segments itself; the server refuses them from anyone else.
    const { data: session } = await admin.auth.getSession();
    const raw = await fetch(`${server.url}/storage/v1/object/product-images/${business}//${productId}/x.png`, {
      method: "POST",
      headers: { apikey: (await import("./harness.mjs")).PUBLISHABLE_KEY, Authorization: `Bearer ${session.session.access_token}`, "Content-Type": "image/png" },
      body: new Uint8Array([1, 2, 3]),
    });
    assert.equal(raw.status, 400);
    // Refused before its body was read: that connection must not carry the next request.
    assert.equal(raw.headers.get("connection"), "close");
    assert.equal((await fetch(`${server.url}/storage/v1/object/public/product-images/..%2F..%2Fjwt-secret`)).status, 404);
  });
});
