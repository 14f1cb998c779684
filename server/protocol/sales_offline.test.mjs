// Sales a till made while offline and sends later: recorded as the facts they are, at the time
// and price they were made; and queued sales a person sets aside after the server refused them.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, before, describe, test } from "node:test";
import { signedIn, startServer } from "./harness.mjs";

let server, admin, cashier, viewer, outsider, business, branch, pan, queso, retired, foreign, foreignBranch;
before(async () => {
  server = await startServer();
  for (const email of ["duena@tienda.cl", "caja@tienda.cl", "mira@tienda.cl", "otra@tienda.cl"]) server.addUser(email);
  business = server.addBusiness("Almacén Rosa", "duena@tienda.cl");
  server.addMember(business, "caja@tienda.cl", "cashier");
  server.addMember(business, "mira@tienda.cl", "viewer");
  const otherBusiness = server.addBusiness("Otra Tienda", "otra@tienda.cl");
  admin = await signedIn(server, "duena@tienda.cl");
  cashier = await signedIn(server, "caja@tienda.cl");
  viewer = await signedIn(server, "mira@tienda.cl");
  outsider = await signedIn(server, "otra@tienda.cl");
  branch = await firstBranch(admin, business);
  pan = await product(admin, business, branch, "Pan amasado", 1990, 100);
  queso = await product(admin, business, branch, "Queso", 3500, 1);
  retired = await product(admin, business, branch, "Galletas de antes", 800, 10);
  assert.equal((await admin.rpc("set_product_active", { target_business_id: business, target_product_id: retired, target_is_active: false })).error, null);
  foreignBranch = await firstBranch(outsider, otherBusiness);
  foreign = await product(outsider, otherBusiness, foreignBranch, "Ajeno", 500, 10);
});
after(async () => {
  if (process.env.DUMP_STDERR) console.error(server.stderr());
  await server.stop();
});

const firstBranch = async (client, id) => (await client.from("branches").select("id").eq("business_id", id).single()).data.id;
let codes = 0;
async function product(client, businessId, branchId, name, sale, stock) {
  const { data, error } = await client.rpc("create_product", {
    target_business_id: businessId, target_category_id: null, target_internal_code: `O-${++codes}`, target_barcode: "",
    target_name: name, target_brand: "", target_description: "", target_purchase_price: Math.round(sale / 2),
    target_sale_price: sale, target_minimum_stock: 0, target_unit_code: "unidad", target_branch_id: branchId,
    target_initial_stock: stock,
  });
  assert.equal(error, null);
  return data;
}
// items: [product, quantity, unit_price?]
const sell = (client, items, payments, extra = {}) =>
  client.rpc("create_sale_v2", {
    target_business_id: business, target_branch_id: branch, target_customer_id: null,
    target_items: items.map(([product_id, quantity, unit_price]) => (unit_price === undefined ? { product_id, quantity } : { product_id, quantity, unit_price })),
    target_discount_amount: 0,
    target_payments: payments.map(([method, amount, tendered = 0]) => ({ method, amount, tendered })),
    target_notes: "", target_operation_id: randomUUID(), ...extra,
  });
const minutesAgo = (m) => new Date(Date.now() - m * 60e3).toISOString();
const stockOf = async (id) =>
  (await admin.rpc("list_inventory", { target_business_id: business, target_branch_id: branch })).data.find((r) => r.product_id === id)?.quantity;
const receipt = async (id) => (await admin.rpc("get_sale_receipt", { target_business_id: business, target_sale_id: id })).data;

describe("a sale made offline", () => {
  test("is recorded at its time and price, even past the stock, and the movement says so", async () => {
    const soldAt = minutesAgo(90);
    // Queso was $3.500 then (the catalog says so now too, but the till charged $3.000); pan keeps
    // the catalog price because the till sent none. Two quesos with one in stock.
    const { data, error } = await sell(cashier, [[queso, 2, 3000], [pan, 1]], [["cash", 7990, 10000]], { target_sold_at: soldAt });
    assert.equal(error, null);
    assert.deepEqual([data[0].total, data[0].change_amount], [7990, 2010]);
    const r = await receipt(data[0].sale_id);
    assert.equal(r.sold_at, soldAt);
    assert.deepEqual(r.items.map((i) => [i.product_name, i.quantity, i.unit_price, i.line_total]), [["Queso", 2, 3000, 6000], ["Pan amasado", 1, 1990, 1990]]);
    assert.equal(await stockOf(queso), -1);
    const { data: moves } = await admin.rpc("list_inventory_movements", { target_business_id: business, target_product_id: queso });
    const sale = moves.find((m) => m.movement_type === "sale");
    assert.match(sale.reason, /stock insuficiente/);
    assert.equal(sale.occurred_at, soldAt);
  });

  test("a checkout online is priced by the server and refuses to go past the stock", async () => {
    const { data, error } = await sell(admin, [[pan, 1, 1]], [["debit_card", 1990]]);
    assert.equal(error, null, "the sent price is not the price");
    assert.equal(data[0].total, 1990);
    assert.match((await sell(admin, [[queso, 1]], [["debit_card", 3500]])).error.message, /^INSUFFICIENT_STOCK/);
  });

  test("retired products and branches still take the sales made before they were retired", async () => {
    const { data: old } = await admin.from("branches").insert({ business_id: business, name: "Sucursal cerrada" }).select("id").single();
    assert.equal((await admin.from("branches").update({ is_active: false }).eq("id", old.id)).error, null);
    const offline = { target_sold_at: minutesAgo(600), target_branch_id: old.id };
    assert.equal((await sell(cashier, [[retired, 2]], [["transfer", 1600]], offline)).error, null);
    assert.match((await sell(cashier, [[retired, 2]], [["transfer", 1600]])).error.message, /^INVALID_PRODUCT/);
    assert.match((await sell(cashier, [[pan, 1]], [["transfer", 1990]], { target_branch_id: old.id })).error.message, /^INVALID_BRANCH/);
  });

  test("still refused: what is not the business's, payments that miss the total, bad times, no right to sell", async () => {
    const at = { target_sold_at: minutesAgo(5) };
    const cases = [
      ["a product of another business", cashier, [[foreign, 1, 500]], [["cash", 500, 500]], at, /^INVALID_PRODUCT/],
      ["a product that never existed", cashier, [[randomUUID(), 1, 500]], [["cash", 500, 500]], at, /^INVALID_PRODUCT/],
      ["a branch of another business", cashier, [[pan, 1, 1500]], [["cash", 1500, 1500]], { ...at, target_branch_id: foreignBranch }, /^INVALID_BRANCH/],
      ["payments short of the charged price", cashier, [[pan, 1, 1500]], [["cash", 1990, 2000]], at, /^PAYMENT_TOTAL_MISMATCH/],
      ["a price past any amount", cashier, [[pan, 1, 1e12]], [["cash", 1, 1]], at, /^AMOUNT_TOO_LARGE/],
      ["a negative price", cashier, [[pan, 1, -5]], [["cash", 1, 1]], at, /^INVALID_INPUT/],
      ["eleven minutes ahead", cashier, [[pan, 1]], [["cash", 1990, 2000]], { target_sold_at: minutesAgo(-11) }, /^INVALID_SOLD_AT/],
      ["before 2000", cashier, [[pan, 1]], [["cash", 1990, 2000]], { target_sold_at: "1999-12-31T23:59:59.000Z" }, /^INVALID_SOLD_AT/],
      ["not a time", cashier, [[pan, 1]], [["cash", 1990, 2000]], { target_sold_at: "ayer a las 5" }, /^INVALID_SOLD_AT/],
      ["a caller who may not sell", viewer, [[pan, 1]], [["cash", 1990, 2000]], at, /^42501$/],
    ];
    const stock = await stockOf(pan);
    for (const [name, client, items, payments, extra, refusal] of cases) {
      const { error } = await sell(client, items, payments, extra);
      assert.match(error?.code === "42501" ? "42501" : (error?.message ?? ""), refusal, name);
    }
    assert.equal(await stockOf(pan), stock, "nothing refused moved the stock");
    assert.equal((await sell(cashier, [[pan, 1]], [["cash", 1990, 2000]], { target_sold_at: minutesAgo(-9) })).error, null, "nine minutes ahead is believed");
  });
});

describe("setting aside a queued sale", () => {
  const discard = (client, operation, extra = {}) =>
    client.rpc("discard_pending_sale", {
      target_business_id: business, target_operation_id: operation, target_note: "El producto ya no se vende",
      target_reason: "INVALID_PRODUCT: un producto no existe\no está inactivo.", target_record: { items: [{ product_id: pan, quantity: 1 }], total: 1990 },
      ...extra,
    });

  test("keeps it once, needs the right to cancel, and never hides a recorded sale", async () => {
    const operation = randomUUID();
    assert.match((await discard(cashier, operation)).error.code, /42501/);
    const first = await discard(admin, operation);
    assert.equal(first.error, null);
    assert.equal(first.status, 204);
    assert.equal(first.data, null);
    assert.equal((await discard(admin, operation)).error, null, "the same discard again is harmless");
    const stock = await stockOf(pan);
    const late = await sell(cashier, [[pan, 1]], [["cash", 1990, 2000]], { target_operation_id: operation, target_sold_at: minutesAgo(2) });
    assert.match(late.error?.message ?? "", /^SALE_DISCARDED/, "a discarded sale is not recorded afterwards");
    assert.equal(await stockOf(pan), stock);

    const recorded = randomUUID();
    assert.equal((await sell(cashier, [[pan, 1]], [["cash", 1990, 2000]], { target_operation_id: recorded, target_sold_at: minutesAgo(1) })).error, null);
    assert.match((await discard(admin, recorded)).error.message, /^SALE_ALREADY_RECORDED/);
  });

  test("refuses notes that do not show, several lines and records past 64 KiB", async () => {
    const cases = [
      ["two characters", { target_note: "  ok  " }, /^INVALID_NOTE/],
      ["spaces between letters", { target_note: "a b" }, /^INVALID_NOTE/],
      ["two lines", { target_note: "uno\ndos tres" }, /./],
      ["an empty reason", { target_reason: "   " }, /^INVALID_REASON/],
      ["a record of 70 KiB", { target_record: { blob: "x".repeat(70 * 1024) } }, /^INVALID_RECORD/],
      ["a record that is a list", { target_record: [1, 2] }, /./],
    ];
    for (const [name, extra, refusal] of cases) {
      const { error } = await discard(admin, randomUUID(), extra);
      assert.match(error?.message ?? "", refusal, name);
    }
    assert.equal((await discard(admin, randomUUID(), { target_note: "  ñam  " })).error, null, "three letters after trimming");
  });
});
