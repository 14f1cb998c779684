// Online orders under parallel clients. Run also on PostgreSQL with two servers sharing the
// database (TENDALIA_TEST_PG_URL, TENDALIA_TEST_SERVERS=2): clients alternate between the servers.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, before, test } from "node:test";
import { signedIn, startServer } from "./harness.mjs";

const CLERKS = 6;
let server, clerks, phones, business, branch, slug, product;
before(async () => {
  server = await startServer();
  server.addUser("duena@tienda.cl");
  business = server.addBusiness("Almacén Rosa", "duena@tienda.cl");
  clerks = await Promise.all(Array.from({ length: CLERKS }, () => signedIn(server, "duena@tienda.cl")));
  phones = Array.from({ length: CLERKS }, () => server.client());
  branch = (await clerks[0].from("branches").select("id").eq("business_id", business).single()).data.id;
  slug = (await clerks[0].from("businesses").select("public_store_slug").eq("id", business).single()).data.public_store_slug;
  const { data, error } = await clerks[0].rpc("create_product", {
    target_business_id: business, target_category_id: null, target_internal_code: "K-1", target_barcode: "",
    target_name: "Café", target_brand: "", target_description: "", target_purchase_price: 400,
    target_sale_price: 1000, target_minimum_stock: 0, target_unit_code: "unidad", target_branch_id: branch,
    target_initial_stock: 50,
  });
  assert.equal(error, null);
  product = data;
});
after(() => server.stop());

const order = (client, requestId = randomUUID()) =>
  client.rpc("create_public_order", {
    target_slug: slug, target_request_id: requestId, target_customer_name: "Ana", target_customer_phone: "912345678",
    target_customer_email: "", target_delivery_address: "", target_notes: "",
    target_items: [{ productId: product, quantity: 1 }],
  });
const list = async () => (await clerks[0].rpc("list_online_orders", { target_business_id: business })).data;

test("the same sending from several phones at once is one order; different ones number without gaps", async () => {
  const request = randomUUID();
  const same = await Promise.all(phones.map((phone) => order(phone, request)));
  assert.ok(same.every((r) => r.error === null && r.data[0].reference === same[0].data[0].reference));
  const distinct = await Promise.all(phones.map((phone) => order(phone)));
  assert.ok(distinct.every((r) => r.error === null));
  const numbers = (await list()).map((r) => Number(r.reference.slice(4))).sort((a, b) => a - b);
  assert.deepEqual(numbers, Array.from({ length: CLERKS + 1 }, (_, i) => i + 1));
});

test("converting one order from several tills at once makes one sale and takes stock once", async () => {
  const placed = (await order(phones[0])).data[0];
  const id = (await list()).find((r) => r.reference === placed.reference).id;
  assert.equal((await clerks[0].rpc("update_online_order_status", { target_business_id: business, target_order_id: id, target_status: "accepted" })).error, null);
  const stockOf = async () =>
    (await clerks[0].rpc("list_inventory", { target_business_id: business, target_branch_id: branch })).data[0].quantity;
  const before = await stockOf();
  const results = await Promise.all(clerks.map((clerk) =>
    clerk.rpc("convert_online_order_to_sale", { target_business_id: business, target_order_id: id, target_payment_method: "transfer", target_tendered: 0 })));
  assert.ok(results.every((r) => r.error === null), JSON.stringify(results.map((r) => r.error)));
  assert.equal(new Set(results.map((r) => r.data[0].sale_id)).size, 1);
  assert.equal(await stockOf(), before - 1);
  const sales = (await clerks[0].rpc("list_sales", { target_business_id: business, target_branch_id: branch })).data;
  assert.equal(sales.length, 1);
});
