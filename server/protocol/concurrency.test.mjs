// Eight tills at once. Run also on PostgreSQL with two servers sharing the database
// (TENDALIA_TEST_PG_URL, TENDALIA_TEST_SERVERS=2): clients alternate between the servers.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, before, test } from "node:test";
import { signedIn, startServer } from "./harness.mjs";

const TILLS = 8;
let server, tills, business, branch;
before(async () => {
  server = await startServer();
  server.addUser("duena@tienda.cl");
  business = server.addBusiness("Almacén Rosa", "duena@tienda.cl");
  tills = await Promise.all(Array.from({ length: TILLS }, () => signedIn(server, "duena@tienda.cl")));
  branch = (await tills[0].from("branches").select("id").eq("business_id", business).single()).data.id;
});
after(async () => {
  if (process.env.DUMP_STDERR) console.error(server.stderr());
  await server.stop();
});

let codes = 0;
async function product(stock) {
  const { data, error } = await tills[0].rpc("create_product", {
    target_business_id: business, target_category_id: null, target_internal_code: `C-${++codes}`, target_barcode: "",
    target_name: `Producto ${codes}`, target_brand: "", target_description: "", target_purchase_price: 500,
    target_sale_price: 1000, target_minimum_stock: 0, target_unit_code: "unidad", target_branch_id: branch,
    target_initial_stock: stock,
  });
  assert.equal(error, null);
  return data;
}
const sell = (client, productId, operation = randomUUID()) =>
  client.rpc("create_sale_v2", {
    target_business_id: business, target_branch_id: branch, target_customer_id: null,
    target_items: [{ product_id: productId, quantity: 1 }], target_discount_amount: 0,
    target_payments: [{ method: "debit_card", amount: 1000, tendered: 0 }], target_notes: "", target_operation_id: operation,
  });
const everyTill = (work) => Promise.all(tills.map((client, i) => work(client, i)));
const stockOf = async (id) =>
  (await tills[0].rpc("list_inventory", { target_business_id: business, target_branch_id: branch })).data.find((r) => r.product_id === id).quantity;
const saleCount = async () =>
  (await tills[0].rpc("list_sales", { target_business_id: business, target_branch_id: branch, target_limit: 200 })).data.length;
const words = (results) => results.map((r) => (r.error ? r.error.message.split(":")[0] : "ok")).sort();

test("sale numbers run on without gaps or repeats", async () => {
  const plenty = await product(1000);
  const results = (await everyTill((client) => Promise.all([1, 2, 3, 4].map(() => sell(client, plenty))))).flat();
  assert.deepEqual(words(results), Array(4 * TILLS).fill("ok"));
  const numbers = results.map((r) => r.data[0].sale_number).sort((a, b) => a - b);
  assert.deepEqual(numbers, Array.from({ length: numbers.length }, (_, i) => numbers[0] + i));
  assert.equal(await stockOf(plenty), 1000 - 4 * TILLS);
});

test("the last unit goes to exactly one till; the others hear it is out of stock", async () => {
  const last = await product(1);
  const results = await everyTill((client) => sell(client, last));
  assert.deepEqual(words(results), ["ok", ...Array(TILLS - 1).fill("INSUFFICIENT_STOCK")].sort());
  assert.equal(await stockOf(last), 0);
});

test("one operation sent by every till at once is one sale, answered alike to all", async () => {
  const item = await product(50);
  const before = await saleCount();
  const operation = randomUUID();
  const results = await everyTill((client) => sell(client, item, operation));
  assert.deepEqual(words(results), Array(TILLS).fill("ok"));
  for (const r of results) assert.deepEqual(r.data, results[0].data);
  assert.equal(await saleCount(), before + 1);
  assert.equal(await stockOf(item), 49);
});

test("a queued sale sent and discarded at once is either recorded or discarded, never both", async () => {
  const item = await product(50);
  const before = await saleCount();
  const operation = randomUUID();
  const results = await everyTill((client, i) =>
    i % 2 === 0
      ? sell(client, item, operation)
      : client.rpc("discard_pending_sale", {
          target_business_id: business, target_operation_id: operation, target_note: "Revisada en caja",
          target_reason: "PAYMENT_TOTAL_MISMATCH: los pagos no coinciden.", target_record: { total: 1000 },
        }),
  );
  const seen = new Set(words(results));
  const recorded = (await saleCount()) - before;
  if (recorded === 1) {
    assert.deepEqual([...seen].sort(), ["SALE_ALREADY_RECORDED", "ok"], "the sale came first: every discard is refused");
    assert.equal(await stockOf(item), 49);
  } else {
    assert.equal(recorded, 0);
    assert.deepEqual([...seen].sort(), ["SALE_DISCARDED", "ok"], "the discard came first: every sale is refused");
    assert.equal(await stockOf(item), 50);
  }
});

test("stock adjustments at once add up exactly, each with its movement", async () => {
  const item = await product(100);
  const deltas = [["manual_in", 1.5], ["loss", -0.25], ["manual_in", 0.001], ["loss", -1]];
  const results = (
    await everyTill((client) =>
      Promise.all(deltas.map(([type, delta]) =>
        client.rpc("adjust_inventory", {
          target_business_id: business, target_branch_id: branch, target_product_id: item, target_delta: delta,
          target_type: type, target_reason: "Conteo", target_operation_id: randomUUID(),
        }))))
  ).flat();
  assert.deepEqual(words(results), Array(deltas.length * TILLS).fill("ok"));
  assert.equal(Math.round((await stockOf(item)) * 1000), 100000 + 251 * TILLS);
  const { data: moves } = await tills[0].rpc("list_inventory_movements", { target_business_id: business, target_product_id: item });
  assert.equal(moves.filter((m) => m.reason === "Conteo").length, deltas.length * TILLS, "every adjustment left its movement");
});

test("the same sale returned or cancelled by several tills at once gives back once", async () => {
  const item = await product(10);
  const sale = (await sell(tills[0], item)).data[0].sale_id;
  const { data: returnable } = await tills[0].rpc("get_returnable_sale", { target_business_id: business, target_sale_id: sale });
  const returns = await everyTill((client) =>
    client.rpc("process_sale_return", {
      target_business_id: business, target_sale_id: sale, target_items: [{ sale_item_id: returnable.items[0].sale_item_id, quantity: 0.6 }],
      target_reason: "Devuelto", target_operation_id: randomUUID(),
    }));
  assert.deepEqual(words(returns), ["ok", ...Array(TILLS - 1).fill("RETURN_QUANTITY_EXCEEDED")].sort());
  const cancels = await everyTill((client) =>
    client.rpc("cancel_sale", { target_business_id: business, target_sale_id: sale, target_reason: "Error", target_operation_id: randomUUID() }));
  assert.deepEqual(words(cancels), Array(TILLS).fill("SALE_NOT_CANCELLABLE"), "a partly returned sale is not cancelled");
  const other = (await sell(tills[0], item)).data[0].sale_id;
  const again = await everyTill((client) =>
    client.rpc("cancel_sale", { target_business_id: business, target_sale_id: other, target_reason: "Error", target_operation_id: randomUUID() }));
  assert.deepEqual(words(again), ["ok", ...Array(TILLS - 1).fill("SALE_NOT_CANCELLABLE")].sort());
  assert.equal(await stockOf(item), 10 - 1 + 0.6, "one return and one cancellation came back");
});
