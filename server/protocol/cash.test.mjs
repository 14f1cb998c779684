// The drawer's expected cash: money given back in cash leaves the drawer open at that moment,
// whichever day the sale was made and whichever drawer took its money.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, before, test } from "node:test";
import { signedIn, startServer } from "./harness.mjs";

let server, admin, business, branch, other, pan;
before(async () => {
  server = await startServer();
  server.addUser("duena@tienda.cl");
  business = server.addBusiness("Almacén Rosa", "duena@tienda.cl");
  admin = await signedIn(server, "duena@tienda.cl");
  branch = (await admin.from("branches").select("id").eq("business_id", business).single()).data.id;
  other = (await admin.from("branches").insert({ business_id: business, name: "Sucursal Centro" }).select("id").single()).data.id;
  const { data, error } = await admin.rpc("create_product", {
    target_business_id: business, target_category_id: null, target_internal_code: "P-1", target_barcode: "",
    target_name: "Pan amasado", target_brand: "", target_description: "", target_purchase_price: 1000,
    target_sale_price: 2000, target_minimum_stock: 0, target_unit_code: "unidad", target_branch_id: branch,
    target_initial_stock: 100,
  });
  assert.equal(error, null);
  pan = data;
});
after(async () => server.stop());

const call = async (name, args) => {
  const { data, error } = await admin.rpc(name, { target_business_id: business, ...args });
  assert.equal(error, null, `${name}: ${error?.message}`);
  return data;
};
const sell = async (branchId, quantity, extra = {}) =>
  (await call("create_sale_v2", {
    target_branch_id: branchId, target_customer_id: null, target_items: [{ product_id: pan, quantity }],
    target_discount_amount: 0, target_payments: [{ method: "cash", amount: 2000 * quantity, tendered: 2000 * quantity }],
    target_notes: "", target_operation_id: randomUUID(), ...extra,
  }))[0].sale_id;
const drawer = async (branchId) => (await call("get_current_cash_session", { target_branch_id: branchId }))[0];
const open = (branchId, amount) => call("open_cash_session", { target_branch_id: branchId, target_opening_amount: amount });
const close = async (branchId, counted) =>
  (await call("close_cash_session", { target_session_id: (await drawer(branchId)).id, target_counted_amount: counted, target_notes: "" }))[0];
const giveBack = async (saleId, quantity) => {
  const { items } = await call("get_returnable_sale", { target_sale_id: saleId });
  return call("process_sale_return", {
    target_sale_id: saleId, target_items: [{ sale_item_id: items[0].sale_item_id, quantity }], target_reason: "Vencido",
    target_operation_id: randomUUID(),
  });
};

test("a cash refund of an older sale comes out of the drawer open now, and only in its branch", async () => {
  // Yesterday's sales, from another drawer (a closed day) and recorded from an offline till.
  await open(branch, 5000);
  const older = await sell(branch, 3);
  assert.equal((await close(branch, 11000)).difference_amount, 0);
  const offline = await sell(branch, 2, { target_sold_at: new Date(Date.now() - 26 * 3600e3).toISOString() });
  const elsewhere = await sell(other, 1, { target_sold_at: new Date(Date.now() - 3600e3).toISOString() });

  await open(branch, 10000);
  await giveBack(older, 1);
  await call("cancel_sale", { target_sale_id: offline, target_reason: "Se anotó dos veces", target_operation_id: randomUUID() });
  await open(other, 1000);
  await call("cancel_sale", { target_sale_id: elsewhere, target_reason: "Error", target_operation_id: randomUUID() });
  const expected = 10000 - 2000 - 4000;
  assert.equal((await drawer(branch)).expected_amount, expected);
  assert.deepEqual(await close(branch, expected), { difference_amount: 0, expected_amount: expected, counted_amount: expected });
  assert.equal((await drawer(other)).expected_amount, 1000 - 2000, "the other branch gave back its own sale");
});

test("the drawer opened without a sale is recorded on the open session, once per operation, by whoever may sell", async () => {
  server.addUser("mirona@tienda.cl");
  server.addMember(business, "mirona@tienda.cl", "viewer");
  const viewer = await signedIn(server, "mirona@tienda.cl");
  await open(branch, 3000);
  const session = (await drawer(branch)).id;
  assert.equal((await drawer(branch)).drawer_openings, 0);
  const operation = randomUUID();
  await call("open_cash_drawer", { target_session_id: session, target_operation_id: operation });
  await call("open_cash_drawer", { target_session_id: session, target_operation_id: operation });
  await call("open_cash_drawer", { target_session_id: session, target_operation_id: randomUUID() });
  assert.equal((await drawer(branch)).drawer_openings, 2, "a retried call counts once");
  const events = await call("list_audit_events", { target_from: "2000-01-01", target_to: "2100-12-31", target_limit: 50 });
  assert.equal(events.filter((e) => e.action === "cash.drawer_opened").length, 2);

  const refused = await viewer.rpc("open_cash_drawer", {
    target_business_id: business, target_session_id: session, target_operation_id: randomUUID(),
  });
  assert.equal(refused.error?.code, "42501");
  await close(branch, 3000);
  const closed = await admin.rpc("open_cash_drawer", {
    target_business_id: business, target_session_id: session, target_operation_id: randomUUID(),
  });
  assert.match(closed.error?.message ?? "", /CASH_SESSION_CLOSED/);
  assert.equal((await drawer(branch)), undefined);
});
