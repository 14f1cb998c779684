// Branches through the table protocol: names unique in the Spanish sense, the phone, the rule that a
// business always keeps one active branch, and who may write them.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { signedIn, startServer } from "./harness.mjs";

let server, owner, cashier, business;
before(async () => {
  server = await startServer();
  server.addUser("duena@tienda.cl");
  server.addUser("caja@tienda.cl");
  business = server.addBusiness("Almacén Rosa", "duena@tienda.cl");
  server.addMember(business, "caja@tienda.cl", "cashier");
  [owner, cashier] = await Promise.all([signedIn(server, "duena@tienda.cl"), signedIn(server, "caja@tienda.cl")]);
});
after(async () => {
  if (process.env.DUMP_STDERR) console.error(server.stderr());
  await server.stop();
});

const branches = () => owner.from("branches").select("name, address, phone, is_active").eq("business_id", business).order("name");
const create = (client, row) => client.from("branches").insert({ business_id: business, ...row }).select().single();

test("a branch is created with its address and phone, and renamed; a cashier may do neither", async () => {
  const created = await create(owner, { name: "Bodega Sur", address: "Av. Matta 120", phone: "+56 2 2345 6789" });
  assert.equal(created.error, null);
  assert.equal(created.data.is_active, true);
  const renamed = await owner.from("branches").update({ name: "Bodega Central", phone: null }).eq("id", created.data.id).select("name, phone").single();
  assert.deepEqual(renamed.data, { name: "Bodega Central", phone: null });

  const refused = await create(cashier, { name: "Kiosko" });
  assert.equal(refused.status, 403);
  const renamedByCashier = await cashier.from("branches").update({ name: "Mía" }).eq("id", created.data.id).select();
  assert.notEqual(renamedByCashier.error, null);
  assert.deepEqual((await branches()).data, [
    { name: "Bodega Central", address: "Av. Matta 120", phone: null, is_active: true },
    { name: "Casa matriz", address: null, phone: null, is_active: true },
  ]);
});

test("a name taken in another case or accent is refused in Spanish, on creation and on renaming", async () => {
  const before = (await branches()).data;
  for (const name of ["CASA MATRIZ", "Casa Mátriz"]) {
    const { status, error } = await create(owner, { name });
    assert.equal(status, 409, name);
    assert.match(error.message, /^BRANCH_NAME_EXISTS: ya existe una sucursal con ese nombre/, name);
  }
  const other = await create(owner, { name: "Local Ñuñoa" });
  const renamed = await owner.from("branches").update({ name: "bodega central" }).eq("id", other.data.id);
  assert.equal(renamed.status, 409);
  assert.match(renamed.error.message, /BRANCH_NAME_EXISTS/);
  // "Ñuñoa" and "Nunoa" are different names: ñ is a letter of its own.
  assert.equal((await create(owner, { name: "Local Nunoa" })).error, null);
  assert.equal((await branches()).data.length, before.length + 2);
});

test("the last active branch cannot be closed, even by two closings at once; a closed one can reopen", async () => {
  const { data: all } = await owner.from("branches").select("id").eq("business_id", business).eq("is_active", true);
  // Close all but two, then both of those at the same time: exactly one goes through.
  for (const { id } of all.slice(2)) {
    assert.equal((await owner.from("branches").update({ is_active: false }).eq("id", id)).error, null);
  }
  const [a, b] = all.slice(0, 2);
  const other = await signedIn(server, "duena@tienda.cl");
  const results = await Promise.all([
    owner.from("branches").update({ is_active: false }).eq("id", a.id),
    other.from("branches").update({ is_active: false }).eq("id", b.id),
  ]);
  const words = results.map((r) => (r.error ? r.error.message.split(":")[0] : "ok")).sort();
  assert.deepEqual(words, ["LAST_ACTIVE_BRANCH", "ok"]);
  const { data: active } = await owner.from("branches").select("id").eq("business_id", business).eq("is_active", true);
  assert.equal(active.length, 1);

  // Closing everything in one request is refused as a whole.
  const reopened = await owner.from("branches").update({ is_active: true }).eq("business_id", business).select("id");
  assert.equal(reopened.data.length, all.length);
  const allAtOnce = await owner.from("branches").update({ is_active: false }).eq("business_id", business);
  assert.match(allAtOnce.error.message, /^LAST_ACTIVE_BRANCH/);
  assert.equal((await owner.from("branches").select("id").eq("business_id", business).eq("is_active", true)).data.length, all.length);
});

test("names are kept trimmed: ' Centro' is 'Centro', on creation and on renaming", async () => {
  const created = await create(owner, { name: "  Centro  " });
  assert.equal(created.error, null);
  assert.equal(created.data.name, "Centro");
  const twin = await create(owner, { name: " centro" });
  assert.equal(twin.status, 409);
  assert.match(twin.error.message, /^BRANCH_NAME_EXISTS/);
  const other = await create(owner, { name: "Oriente" });
  const renamedOnto = await owner.from("branches").update({ name: "Centro " }).eq("id", other.data.id);
  assert.equal(renamedOnto.status, 409);
  assert.match(renamedOnto.error.message, /^BRANCH_NAME_EXISTS/);
  const renamed = await owner.from("branches").update({ name: " Poniente " }).eq("id", other.data.id).select("name").single();
  assert.deepEqual(renamed.data, { name: "Poniente" });
  const blank = await owner.from("branches").update({ name: "   " }).eq("id", other.data.id);
  assert.notEqual(blank.error, null);
});

// What is under way at a branch is named before it is closed, and stays reachable after: the
// drawer can be closed, the orders received or cancelled, and its stock still weighs in the cost.
test("closing a branch with a drawer, orders and stock keeps all of them reachable", async () => {
  const call = async (name, args) => {
    const { data, error } = await owner.rpc(name, { target_business_id: business, ...args });
    assert.equal(error, null, `${name}: ${error?.message}`);
    return data;
  };
  const word = (r) => (r.error ? r.error.message.split(":")[0] : "ok");
  const north = (await create(owner, { name: "Sucursal Norte" })).data.id;
  const main = (await owner.from("branches").insert({ business_id: business, name: "Matriz de compras" }).select("id").single()).data.id;
  const product = await call("create_product", {
    target_category_id: null, target_internal_code: "H-1", target_barcode: "", target_name: "Harina", target_brand: "",
    target_description: "", target_purchase_price: 1000, target_sale_price: 2000, target_minimum_stock: 0,
    target_unit_code: "unidad", target_branch_id: north, target_initial_stock: 10,
  });
  const supplier = (await owner.from("suppliers").insert({ business_id: business, legal_name: "Molino" }).select("id").single()).data.id;
  const order = async (branchId, quantity, cost) =>
    (await call("create_purchase_order", {
      target_branch_id: branchId, target_supplier_id: supplier, target_items: [{ product_id: product, quantity, unit_cost: cost }],
      target_order_date: "2026-03-02", target_expected_date: null, target_additional_costs: 0, target_notes: "",
    }))[0].order_id;
  const toReceive = await order(north, 2, 1000);
  const toCancel = await order(north, 3, 1000);
  await call("open_cash_session", { target_branch_id: north, target_opening_amount: 5000 });

  assert.deepEqual(await call("get_branch_open_work", { target_branch_id: north }), {
    open_cash_session: true, open_purchase_orders: 2, stocked_products: 1,
  });
  const cashier = await signedIn(server, "caja@tienda.cl");
  assert.notEqual((await cashier.rpc("get_branch_open_work", { target_business_id: business, target_branch_id: north })).error, null);

  assert.equal((await owner.from("branches").update({ is_active: false }).eq("id", north)).error, null);
  // The drawer is still offered where it can be closed, and closes.
  assert.ok((await call("list_cash_branches", {})).some((b) => b.id === north));
  const [session] = await call("get_current_cash_session", { target_branch_id: north });
  await call("close_cash_session", { target_session_id: session.id, target_counted_amount: 5000, target_notes: "" });
  assert.ok(!(await call("list_cash_branches", {})).some((b) => b.id === north));
  // No new drawer opens there.
  assert.match((await owner.rpc("open_cash_session", { target_business_id: business, target_branch_id: north, target_opening_amount: 0 })).error.message, /^INVALID_BRANCH/);

  // One order is received into the closed branch, the other cancelled.
  const [line] = await call("get_purchase_order_items", { target_order_id: toReceive });
  const receive = (id, item, quantity) =>
    owner.rpc("receive_purchase_order", { target_business_id: business, target_order_id: id, target_items: [{ item_id: item, quantity }] });
  assert.equal(word(await receive(toReceive, line.id, 2)), "ok");
  const cancel = (id) => owner.rpc("cancel_purchase_order", { target_business_id: business, target_order_id: id });
  assert.equal(word(await cancel(toCancel)), "ok");
  const [cancelledLine] = await call("get_purchase_order_items", { target_order_id: toCancel });
  assert.equal(word(await receive(toCancel, cancelledLine.id, 1)), "ORDER_CLOSED");
  assert.equal(word(await cancel(toCancel)), "ORDER_CLOSED");
  assert.equal(word(await cancel(toReceive)), "ORDER_CLOSED");
  const states = (await call("list_purchase_orders", {})).filter((o) => [toReceive, toCancel].includes(o.id));
  assert.deepEqual(states.map((o) => o.status).sort(), ["cancelled", "completed"]);
  assert.deepEqual(await call("get_branch_open_work", { target_branch_id: north }), {
    open_cash_session: false, open_purchase_orders: 0, stocked_products: 1,
  });

  // 12 units at $1.000 wait in the closed branch; 12 more arrive at $2.000 in an open one: the
  // weighted cost is $1.500, not the $2.000 of forgetting them.
  const [mainLine] = await call("get_purchase_order_items", { target_order_id: await order(main, 12, 2000) });
  const mainOrder = (await call("list_purchase_orders", {}))[0].id;
  assert.equal(word(await receive(mainOrder, mainLine.id, 12)), "ok");
  assert.equal((await call("get_product", { target_product_id: product }))[0].purchase_price, 1500);
  assert.equal((await owner.from("branches").update({ is_active: true }).eq("id", north)).error, null);
  const stock = await call("list_inventory", { target_branch_id: north });
  assert.equal(stock.find((r) => r.product_id === product).quantity, 12);
});
