// Purchase orders and receptions over the protocol. Run also on PostgreSQL with two servers sharing
// the database (TENDALIA_TEST_PG_URL, TENDALIA_TEST_SERVERS=2): clients alternate between servers.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { signedIn, startServer } from "./harness.mjs";

const CLIENTS = 6;
let server, admin, clients, business, branch, supplier;
before(async () => {
  server = await startServer();
  server.addUser("duena@tienda.cl");
  server.addUser("caja@tienda.cl");
  server.addUser("bodega@tienda.cl");
  business = server.addBusiness("Almacén Rosa", "duena@tienda.cl");
  server.addMember(business, "caja@tienda.cl", "cashier");
  server.addMember(business, "bodega@tienda.cl", "inventory");
  clients = await Promise.all(Array.from({ length: CLIENTS }, () => signedIn(server, "duena@tienda.cl")));
  admin = clients[0];
  branch = (await admin.from("branches").select("id").eq("business_id", business).single()).data.id;
  supplier = await addSupplier("Distribuidora Sur");
});
after(async () => {
  if (process.env.DUMP_STDERR) console.error(server.stderr());
  await server.stop();
});

async function addSupplier(name, active = true) {
  const { data, error } = await admin
    .from("suppliers")
    .insert({ business_id: business, legal_name: name, is_active: active })
    .select("id");
  assert.equal(error, null);
  return data[0].id;
}

let codes = 0;
async function product(purchasePrice, stock) {
  const { data, error } = await admin.rpc("create_product", {
    target_business_id: business, target_category_id: null, target_internal_code: `P-${++codes}`, target_barcode: "",
    target_name: `Producto ${codes}`, target_brand: "", target_description: "", target_purchase_price: purchasePrice,
    target_sale_price: 2000, target_minimum_stock: 0, target_unit_code: "unidad", target_branch_id: branch,
    target_initial_stock: stock,
  });
  assert.equal(error, null);
  return data;
}

const order = (client, items, extra = {}) =>
  client.rpc("create_purchase_order", {
    target_business_id: business, target_branch_id: branch, target_supplier_id: supplier, target_items: items,
    target_order_date: "2026-03-02", target_expected_date: null, target_additional_costs: 0, target_notes: "", ...extra,
  });
const receive = (client, orderId, items) =>
  client.rpc("receive_purchase_order", { target_business_id: business, target_order_id: orderId, target_items: items });
const itemsOf = async (orderId) =>
  (await admin.rpc("get_purchase_order_items", { target_business_id: business, target_order_id: orderId })).data;
const listed = async (orderId) =>
  (await admin.rpc("list_purchase_orders", { target_business_id: business })).data.find((o) => o.id === orderId);
const stockOf = async (id) =>
  (await admin.rpc("list_inventory", { target_business_id: business, target_branch_id: branch })).data.find((r) => r.product_id === id).quantity;
const priceOf = async (id) =>
  (await admin.rpc("get_product", { target_business_id: business, target_product_id: id })).data[0].purchase_price;
const receptions = async (id) =>
  (await admin.rpc("list_inventory_movements", { target_business_id: business, target_product_id: id, target_branch_id: null }))
    .data.filter((m) => m.movement_type === "purchase")
    .map((m) => [m.quantity_delta, m.balance_after, m.reason]);
const word = (r) => (r.error ? r.error.message.split(":")[0] : "ok");

test("order numbers from parallel clients run on without gaps or repeats", async () => {
  const item = await product(500, 0);
  const results = (
    await Promise.all(clients.map((c) => Promise.all([1, 2, 3].map(() => order(c, [{ product_id: item, quantity: 1, unit_cost: 500 }])))))
  ).flat();
  assert.deepEqual(results.map(word), Array(3 * CLIENTS).fill("ok"));
  const numbers = results.map((r) => r.data[0].order_number).sort((a, b) => a - b);
  assert.deepEqual(numbers, Array.from({ length: numbers.length }, (_, i) => numbers[0] + i));
  const { data: rows } = await admin.rpc("list_purchase_orders", { target_business_id: business });
  assert.equal(new Set(rows.map((r) => r.order_number)).size, rows.length);
  assert.deepEqual(rows.map((r) => r.order_number), [...rows.map((r) => r.order_number)].sort((a, b) => b - a), "newest first");
});

test("a partial then the final reception: stock, movements, state and landed weighted cost", async () => {
  const flour = await product(800, 6); // 6 on hand at $800
  const salt = await product(300, 0);
  const created = await order(admin, [
    { product_id: flour, quantity: 10, unit_cost: 1000 },
    { product_id: salt, quantity: 2.5, unit_cost: 350 },
  ], { target_additional_costs: 5000, target_expected_date: "2026-03-09", target_notes: "Entregar por la mañana" });
  assert.equal(created.error, null);
  // 10 × $1.000 + 2,5 × $350 + $5.000
  assert.equal(created.data[0].total, 15875);
  const id = created.data[0].order_id;
  const number = created.data[0].order_number;
  const row = await listed(id);
  assert.deepEqual(
    [row.order_number, row.branch_name, row.supplier_name, row.order_date, row.status, row.total],
    [number, row.branch_name, "Distribuidora Sur", "2026-03-02", "pending", 15875],
  );
  const [a, b] = await itemsOf(id);
  assert.deepEqual([a.product_name, a.quantity_ordered, a.quantity_received], ["Producto " + (codes - 1), 10, 0]);

  assert.equal(word(await receive(admin, id, [{ item_id: a.id, quantity: 4 }, { item_id: b.id, quantity: 2.5 }])), "ok");
  assert.equal((await listed(id)).status, "partial");
  assert.deepEqual((await itemsOf(id)).map((i) => i.quantity_received), [4, 2.5]);
  assert.equal(await stockOf(flour), 10);
  assert.equal(await stockOf(salt), 2.5);
  assert.deepEqual(await receptions(flour), [[4, 10, `Orden de compra N° ${number}`]]);
  // The $5.000 land by value: $4.597,70 on the flour ($1.459,77 a unit), $402,30 on the salt ($510,92).
  // Flour: (6 × $800 + 4 × $1.459,77) ÷ 10 = $1.063,91 → $1.064. Salt: none on hand → $511.
  assert.equal(await priceOf(flour), 1064);
  assert.equal(await priceOf(salt), 511);

  assert.equal(word(await receive(admin, id, [{ item_id: a.id, quantity: 6 }])), "ok");
  assert.equal((await listed(id)).status, "completed");
  assert.equal(await stockOf(flour), 16);
  assert.deepEqual((await receptions(flour)).map((m) => m.slice(0, 2)), [[6, 16], [4, 10]]);
  // (10 × $1.064 + 6 × $1.459,77) ÷ 16 = $1.212,41 → $1.212
  assert.equal(await priceOf(flour), 1212);

  // A completed order receives nothing more.
  assert.equal(word(await receive(admin, id, [{ item_id: a.id, quantity: 1 }])), "ORDER_CLOSED");
  assert.equal(await stockOf(flour), 16);
});

test("clients receiving more than what is left at once: one wins, the others change nothing", async () => {
  const item = await product(1000, 0);
  const { data } = await order(admin, [{ product_id: item, quantity: 5, unit_cost: 1000 }]);
  const [line] = await itemsOf(data[0].order_id);
  // Each brings 3 of the 5: after the first, only 2 are missing.
  const results = await Promise.all(clients.map((c) => receive(c, data[0].order_id, [{ item_id: line.id, quantity: 3 }])));
  assert.deepEqual(results.map(word).sort(), ["ok", ...Array(CLIENTS - 1).fill("RECEIVE_QUANTITY_EXCEEDED")].sort());
  assert.equal(await stockOf(item), 3);
  assert.deepEqual(await receptions(item), [[3, 3, `Orden de compra N° ${data[0].order_number}`]]);
  assert.equal((await itemsOf(data[0].order_id))[0].quantity_received, 3);
  assert.equal((await listed(data[0].order_id)).status, "partial");
  // Those that arrive after the last unit hear that the order is closed.
  const last = await Promise.all(clients.slice(0, 2).map((c) => receive(c, data[0].order_id, [{ item_id: line.id, quantity: 2 }])));
  assert.deepEqual(last.map(word).sort(), ["ORDER_CLOSED", "ok"]);
  assert.equal(await stockOf(item), 5);
  assert.equal((await listed(data[0].order_id)).status, "completed");
});

test("a reception refused in its second line leaves the first one unreceived", async () => {
  const one = await product(100, 0);
  const two = await product(100, 0);
  const { data } = await order(admin, [{ product_id: one, quantity: 3, unit_cost: 100 }, { product_id: two, quantity: 1, unit_cost: 100 }]);
  const [x, y] = await itemsOf(data[0].order_id);
  assert.equal(word(await receive(admin, data[0].order_id, [{ item_id: x.id, quantity: 3 }, { item_id: y.id, quantity: 1.5 }])), "RECEIVE_QUANTITY_EXCEEDED");
  assert.deepEqual((await itemsOf(data[0].order_id)).map((i) => i.quantity_received), [0, 0]);
  assert.equal(await stockOf(one), 0);
  assert.equal(await priceOf(one), 100);
  assert.equal((await listed(data[0].order_id)).status, "pending");
  assert.equal(word(await receive(admin, data[0].order_id, [])), "EMPTY_RECEPTION");
});

test("what an order and a reception refuse", async () => {
  const item = await product(500, 0);
  const retired = await product(500, 0);
  await admin.rpc("set_product_active", { target_business_id: business, target_product_id: retired, target_is_active: false });
  const dormant = await addSupplier("Proveedor antiguo", false);
  const line = { product_id: item, quantity: 1, unit_cost: 500 };
  const cases = [
    ["no lines", [], {}, "INVALID_INPUT"],
    ["quantity 0", [{ ...line, quantity: 0 }], {}, "INVALID_INPUT"],
    ["four decimals", [{ ...line, quantity: 1.0005 }], {}, "INVALID_INPUT"],
    ["cost with cents", [{ ...line, unit_cost: 10.5 }], {}, "INVALID_INPUT"],
    ["negative cost", [{ ...line, unit_cost: -1 }], {}, "INVALID_INPUT"],
    ["negative additional costs", [line], { target_additional_costs: -100 }, "INVALID_INPUT"],
    ["inactive supplier", [line], { target_supplier_id: dormant }, "INVALID_SUPPLIER"],
    ["inactive product", [{ ...line, product_id: retired }], {}, "INVALID_PRODUCT"],
    ["foreign branch", [line], { target_branch_id: "00000000-0000-4000-8000-000000000000" }, "INVALID_BRANCH"],
    ["quantity too large", [{ ...line, quantity: 2000000 }], {}, "QUANTITY_TOO_LARGE"],
  ];
  const before = (await admin.rpc("list_purchase_orders", { target_business_id: business })).data.length;
  for (const [name, items, extra, expected] of cases) {
    assert.equal(word(await order(admin, items, extra)), expected, name);
  }
  // A refused line is named by its place in the form, and the product by its name.
  const retiredName = (await admin.rpc("get_product", { target_business_id: business, target_product_id: retired })).data[0].name;
  const named = await order(admin, [line, { ...line, product_id: retired }]);
  assert.equal(named.error.message, `INVALID_PRODUCT: línea 2: ${retiredName} está inactivo.`);
  const unknown = await order(admin, [{ ...line, product_id: "00000000-0000-4000-8000-000000000000" }]);
  assert.match(unknown.error.message, /^INVALID_PRODUCT: línea 1: /);
  assert.match((await order(admin, [line, line, { ...line, quantity: 0 }])).error.message, /^INVALID_INPUT: línea 3: la cantidad/);
  // Days that are not on the calendar are refused, whichever date field carries them.
  for (const extra of [{ target_order_date: "2026-02-31" }, { target_order_date: "2026-04-31" }, { target_expected_date: "2026-02-30" }]) {
    assert.equal(word(await order(admin, [line], extra)), "INVALID_DATE", JSON.stringify(extra));
  }
  assert.equal((await admin.rpc("list_purchase_orders", { target_business_id: business })).data.length, before);
  // A refused order does not use up a number.
  const next = (await order(admin, [line])).data[0].order_number;
  assert.equal(next, Math.max(...(await admin.rpc("list_purchase_orders", { target_business_id: business })).data.map((o) => o.order_number)));
  assert.equal(next, before + 1);

  const { data } = await order(admin, [line]);
  const [it] = await itemsOf(data[0].order_id);
  assert.equal(word(await receive(admin, data[0].order_id, [{ item_id: it.id, quantity: 0 }])), "INVALID_INPUT");
  assert.equal(word(await receive(admin, data[0].order_id, [{ item_id: "00000000-0000-4000-8000-000000000000", quantity: 1 }])), "INVALID_ITEM");
  assert.equal(word(await receive(admin, "00000000-0000-4000-8000-000000000000", [{ item_id: it.id, quantity: 1 }])), "INVALID_ORDER");
});

test("rights: reading needs purchases.read, writing purchases.manage", async () => {
  const cashier = await signedIn(server, "caja@tienda.cl");
  const keeper = await signedIn(server, "bodega@tienda.cl");
  const item = await product(500, 0);
  assert.equal((await cashier.rpc("list_purchase_orders", { target_business_id: business })).error.code, "42501");
  assert.equal((await order(cashier, [{ product_id: item, quantity: 1, unit_cost: 500 }])).error.code, "42501");
  const made = await order(keeper, [{ product_id: item, quantity: 1, unit_cost: 500 }]);
  assert.equal(made.error, null);
  const [line] = await itemsOf(made.data[0].order_id);
  assert.equal((await receive(cashier, made.data[0].order_id, [{ item_id: line.id, quantity: 1 }])).error.code, "42501");
  assert.equal(word(await receive(keeper, made.data[0].order_id, [{ item_id: line.id, quantity: 1 }])), "ok");
});

test("the order list comes a page at a time, newest first; the figures count every order", async () => {
  const item = await product(100, 0);
  const before = (await admin.rpc("get_purchase_orders_summary", { target_business_id: business })).data;
  const made = [];
  for (let i = 0; i < 5; i += 1) made.push((await order(admin, [{ product_id: item, quantity: 1, unit_cost: 100 }])).data[0]);
  const page = async (extra) =>
    (await admin.rpc("list_purchase_orders", { target_business_id: business, target_limit: 2, ...extra })).data.map((o) => o.order_number);
  // Pages of two, each after the last number of the one before, add up to the whole list.
  const all = (await admin.rpc("list_purchase_orders", { target_business_id: business, target_limit: 200 })).data.map((o) => o.order_number);
  assert.ok(all.length > 5);
  const seen = [];
  for (let next = await page({}); next.length > 0; next = await page({ target_before_number: seen.at(-1) })) {
    assert.ok(next.length <= 2);
    seen.push(...next);
  }
  assert.deepEqual(seen, all);
  assert.deepEqual(all.slice(0, 5), made.map((o) => o.order_number).reverse());
  // Without a size: the default page; a size past the bound is refused, not cut.
  assert.ok((await admin.rpc("list_purchase_orders", { target_business_id: business })).data.length <= 50);
  const { error } = await admin.rpc("list_purchase_orders", { target_business_id: business, target_limit: 500 });
  assert.match(error.message, /target_limit/);
  // The figures over every order: one received in full, four still open, five more of $100 ordered.
  const [line] = await itemsOf(made[0].order_id);
  assert.equal(word(await receive(admin, made[0].order_id, [{ item_id: line.id, quantity: 1 }])), "ok");
  const after = (await admin.rpc("get_purchase_orders_summary", { target_business_id: business })).data;
  assert.equal(after.open_count, before.open_count + 4);
  assert.equal(after.completed_count, before.completed_count + 1);
  assert.equal(after.total, before.total + 500);
});
