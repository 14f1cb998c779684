// Online orders over HTTP: what a visitor without an account may do, and the shop's side of it.
// Run also on PostgreSQL with two servers sharing the database (TENDALIA_TEST_PG_URL,
// TENDALIA_TEST_SERVERS=2): clients alternate between the servers.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, before, test } from "node:test";
import { PUBLISHABLE_KEY, signedIn, startServer } from "./harness.mjs";

let server, owner, visitor, business, branch, slug, coffee, tea;
before(async () => {
  server = await startServer();
  server.addUser("duena@tienda.cl");
  business = server.addBusiness("Almacén Rosa", "duena@tienda.cl");
  owner = await signedIn(server, "duena@tienda.cl");
  visitor = server.client(); // never signs in
  branch = (await owner.from("branches").select("id").eq("business_id", business).single()).data.id;
  slug = (await owner.from("businesses").select("public_store_slug").eq("id", business).single()).data.public_store_slug;
  const product = async (code, name, price, stock) => {
    const { data, error } = await owner.rpc("create_product", {
      target_business_id: business, target_category_id: null, target_internal_code: code, target_barcode: "",
      target_name: name, target_brand: "", target_description: "", target_purchase_price: 400,
      target_sale_price: price, target_minimum_stock: 0, target_unit_code: "unidad", target_branch_id: branch,
      target_initial_stock: stock,
    });
    assert.equal(error, null);
    return data;
  };
  coffee = await product("K-1", "Café", 1190, 10);
  tea = await product("K-2", "Té", 990, 3);
});
after(() => server.stop());

const order = (client, items, extra = {}) =>
  client.rpc("create_public_order", {
    target_slug: slug, target_request_id: randomUUID(), target_customer_name: "Ana Pérez",
    target_customer_phone: "+56 9 1234 5678", target_customer_email: "", target_delivery_address: "",
    target_notes: "", target_items: items, ...extra,
  });

test("a visitor reads the storefront and orders; every other door stays shut", async () => {
  assert.ok(/^almacen-rosa-[0-9a-f]{6}$/.test(slug), slug);
  const { data: store, error } = await visitor.rpc("get_public_store", { target_slug: slug });
  assert.equal(error, null);
  assert.equal(store.business.name, "Almacén Rosa");
  assert.deepEqual(store.products.map((p) => [p.name, p.price, p.stock]), [["Café", 1190, 10], ["Té", 990, 3]]);
  assert.ok(store.products.every((p) => !("purchase_price" in p) && !("cost" in p)));

  const placed = await order(visitor, [{ productId: coffee, quantity: 2, price: 1 }, { productId: tea, quantity: 1 }]);
  assert.equal(placed.error, null);
  assert.deepEqual(placed.data, [{ reference: "WEB-00001", total: 3370 }]);

  const procedures = {
    list_online_orders: { target_business_id: business },
    get_online_orders_summary: { target_business_id: business },
    update_online_order_status: { target_business_id: business, target_order_id: randomUUID(), target_status: "accepted" },
    convert_online_order_to_sale: { target_business_id: business, target_order_id: randomUUID(), target_payment_method: "cash", target_tendered: 1 },
    get_storefront_settings: { target_business_id: business },
    update_storefront_settings: { target_business_id: business, target_slug: "robada", target_is_enabled: false },
    list_products: { target_business_id: business },
    list_inventory: { target_business_id: business, target_branch_id: branch },
    get_business_settings: { target_business_id: business },
    my_business_access: {},
  };
  for (const [name, args] of Object.entries(procedures)) {
    const { data, error } = await visitor.rpc(name, args);
    assert.equal(data, null, name);
    assert.equal(error?.code, "42501", name);
  }
  for (const table of ["businesses", "branches", "categories"]) {
    const { data, error } = await visitor.from(table).select("id");
    assert.ok(error || data.length === 0, table);
  }
  // Without the publishable key not even the storefront answers.
  const bare = await fetch(`${server.url}/rest/v1/rpc/get_public_store`, {
    method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ target_slug: slug }),
  });
  assert.equal(bare.status, 401);
  const keyed = await fetch(`${server.url}/rest/v1/rpc/get_public_store`, {
    method: "POST", headers: { "content-type": "application/json", apikey: PUBLISHABLE_KEY },
    body: JSON.stringify({ target_slug: "no-existe" }),
  });
  assert.equal(keyed.status, 400);
  assert.match((await keyed.json()).message, /STORE_NOT_AVAILABLE/);
});

test("the shop accepts, rejects and turns an order into one sale with its change", async () => {
  const placed = (await order(visitor, [{ productId: tea, quantity: 2 }])).data[0];
  const rejected = (await order(visitor, [{ productId: coffee, quantity: 1 }], { target_delivery_address: "Calle 1" })).data[0];
  const { data: rows } = await owner.rpc("list_online_orders", { target_business_id: business });
  const byRef = Object.fromEntries(rows.map((r) => [r.reference, r]));
  assert.deepEqual(rows.map((r) => r.reference).slice(0, 2), [rejected.reference, placed.reference]);
  assert.equal(byRef[placed.reference].delivery_address, null);
  assert.equal(byRef[rejected.reference].delivery_address, "Calle 1");

  const setStatus = (id, status) =>
    owner.rpc("update_online_order_status", { target_business_id: business, target_order_id: id, target_status: status });
  assert.equal((await setStatus(byRef[rejected.reference].id, "rejected")).error, null);
  assert.equal((await setStatus(byRef[placed.reference].id, "accepted")).error, null);
  assert.match((await setStatus(byRef[placed.reference].id, "rejected")).error.message, /INVALID_ORDER_STATUS/);

  const convert = (tendered) =>
    owner.rpc("convert_online_order_to_sale", {
      target_business_id: business, target_order_id: byRef[placed.reference].id, target_payment_method: "cash", target_tendered: tendered,
    });
  assert.match((await convert(1000)).error.message, /INVALID_PAYMENT/);
  const sale = await convert(2000);
  assert.equal(sale.error, null);
  assert.equal(sale.data[0].change_amount, 20);
  const { data: after } = await owner.rpc("list_online_orders", { target_business_id: business });
  const converted = after.find((r) => r.reference === placed.reference);
  assert.equal(converted.status, "completed");
  assert.equal(converted.sale_id, sale.data[0].sale_id);
  assert.equal(converted.sale_number, sale.data[0].sale_number);
  const receipt = await owner.rpc("get_sale_receipt", { target_business_id: business, target_sale_id: converted.sale_id });
  assert.equal(receipt.data.total, 1980);
});
