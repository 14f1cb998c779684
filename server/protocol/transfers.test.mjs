// Stock moved between branches with transfer_stock. Run also on PostgreSQL with two servers sharing
// the database (TENDALIA_TEST_PG_URL, TENDALIA_TEST_SERVERS=2): clients alternate between the servers.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, before, test } from "node:test";
import { signedIn, startServer } from "./harness.mjs";

const CLIENTS = 8;
let server, owner, cashier, clients, business, office, warehouse;
before(async () => {
  server = await startServer();
  server.addUser("duena@tienda.cl");
  server.addUser("caja@tienda.cl");
  business = server.addBusiness("Almacén Rosa", "duena@tienda.cl");
  server.addMember(business, "caja@tienda.cl", "cashier");
  cashier = await signedIn(server, "caja@tienda.cl");
  clients = await Promise.all(Array.from({ length: CLIENTS }, () => signedIn(server, "duena@tienda.cl")));
  owner = clients[0];
  office = (await owner.from("branches").select("id").eq("business_id", business).single()).data.id;
  warehouse = (await owner.from("branches").insert({ business_id: business, name: "Bodega" }).select("id").single()).data.id;
});
after(async () => {
  if (process.env.DUMP_STDERR) console.error(server.stderr());
  await server.stop();
});

let codes = 0;
async function product(stock, branch = office) {
  const { data, error } = await owner.rpc("create_product", {
    target_business_id: business, target_category_id: null, target_internal_code: `T-${++codes}`, target_barcode: "",
    target_name: `Producto ${codes}`, target_brand: "", target_description: "", target_purchase_price: 1250,
    target_sale_price: 2000, target_minimum_stock: 0, target_unit_code: "unidad", target_branch_id: branch,
    target_initial_stock: stock,
  });
  assert.equal(error, null);
  return data;
}
const transfer = (client, productId, from, to, quantity, operation = randomUUID()) =>
  client.rpc("transfer_stock", {
    target_business_id: business, target_product_id: productId, target_from_branch_id: from, target_to_branch_id: to,
    target_quantity: quantity, target_notes: "Reposición", target_operation_id: operation,
  });
const stockIn = async (branch, productId) =>
  (await owner.rpc("list_inventory", { target_business_id: business, target_branch_id: branch })).data.find((r) => r.product_id === productId).quantity;
const stock = async (productId) => [await stockIn(office, productId), await stockIn(warehouse, productId)];
const history = async (productId) =>
  (await owner.rpc("list_inventory_movements", { target_business_id: business, target_product_id: productId, target_branch_id: null })).data;
const word = (r) => (r.error ? r.error.message.split(":")[0] : "ok");

test("a transfer moves the stock once, as two movements carrying the unit cost", async () => {
  const item = await product(10);
  const operation = randomUUID();
  const first = await transfer(owner, item, office, warehouse, 4.5, operation);
  assert.equal(first.error, null);
  assert.deepEqual({ ...first.data, transfer_id: 0, out_movement_id: 0, in_movement_id: 0 },
    { transfer_id: 0, out_movement_id: 0, in_movement_id: 0, from_balance: 5.5, to_balance: 4.5, unit_cost: 1250 });
  // The same submission again (a retry after a lost answer) is answered alike and moves nothing.
  const again = await transfer(clients[1], item, office, warehouse, 4.5, operation);
  assert.deepEqual(again.data, first.data);
  assert.deepEqual(await stock(item), [5.5, 4.5]);

  const moves = (await history(item)).filter((m) => m.movement_type.startsWith("transfer"));
  assert.deepEqual(moves.map((m) => [m.movement_type, m.branch_name, m.quantity_delta, m.balance_after, m.reason]).sort(), [
    ["transfer_in", "Bodega", 4.5, 4.5, "Traspaso desde Casa matriz · Reposición"],
    ["transfer_out", "Casa matriz", -4.5, 5.5, "Traspaso a Bodega · Reposición"],
  ]);
  assert.deepEqual(moves.map((m) => m.id).sort(), [first.data.in_movement_id, first.data.out_movement_id].sort());
});

test("refusals leave both branches as they were", async () => {
  const item = await product(3);
  const closed = (await owner.from("branches").insert({ business_id: business, name: "Local cerrado", is_active: false }).select("id").single()).data.id;
  const cases = [
    [owner, office, warehouse, 3.001, "INSUFFICIENT_STOCK"],
    [owner, office, office, 1, "SAME_BRANCH"],
    [owner, office, warehouse, 0, "INVALID_QUANTITY"],
    [owner, office, warehouse, 0.0005, "INVALID_QUANTITY"],
    [owner, office, closed, 1, "INVALID_BRANCH"],
    [owner, closed, office, 1, "INVALID_BRANCH"],
    [owner, office, randomUUID(), 1, "INVALID_BRANCH"],
  ];
  for (const [client, from, to, quantity, expected] of cases) {
    assert.equal(word(await transfer(client, item, from, to, quantity)), expected, `${quantity} ${expected}`);
  }
  const byCashier = await transfer(cashier, item, office, warehouse, 1);
  assert.equal(byCashier.status, 403);
  assert.deepEqual(await stock(item), [3, 0]);
  assert.equal((await history(item)).length, 1);
});

test("transfers sent at once never take more than the origin holds", async () => {
  // Four clients each ask for 7 of 10: one wins.
  const scarce = await product(10);
  const results = await Promise.all(clients.slice(0, 4).map((c) => transfer(c, scarce, office, warehouse, 7)));
  assert.deepEqual(results.map(word).sort(), ["INSUFFICIENT_STOCK", "INSUFFICIENT_STOCK", "INSUFFICIENT_STOCK", "ok"]);
  assert.deepEqual(await stock(scarce), [3, 7]);

  // Both ways at once between two stocked branches: whatever order they land in, nothing is lost,
  // nothing goes below zero, and each success wrote its two movements.
  const both = await product(10);
  assert.equal((await transfer(owner, both, office, warehouse, 5)).error, null);
  const mixed = await Promise.all(clients.map((c, i) => (i % 2 ? transfer(c, both, warehouse, office, 4) : transfer(c, both, office, warehouse, 4))));
  const won = mixed.filter((r) => !r.error);
  for (const r of mixed) if (r.error) assert.equal(word(r), "INSUFFICIENT_STOCK");
  const [inOffice, inWarehouse] = await stock(both);
  assert.equal(inOffice + inWarehouse, 10);
  assert.ok(inOffice >= 0 && inWarehouse >= 0);
  const toWarehouse = mixed.filter((r, i) => !r.error && i % 2 === 0).length;
  assert.equal(inWarehouse, 5 + 4 * toWarehouse - 4 * (won.length - toWarehouse));
  assert.equal((await history(both)).length, 1 + 2 + 2 * won.length);
});
