// The road of one sale: checkout, refusals, numbering, cancellation, returns, the cash drawer and
// the dashboard, driven with the official client.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, before, describe, test } from "node:test";
import { signedIn, startServer } from "./harness.mjs";

let server, admin, cashier, business, branch, pan, queso, bebida;
before(async () => {
  server = await startServer();
  server.addUser("duena@tienda.cl");
  server.addUser("caja@tienda.cl");
  business = server.addBusiness("Almacén Rosa", "duena@tienda.cl");
  server.addMember(business, "caja@tienda.cl", "cashier");
  admin = await signedIn(server, "duena@tienda.cl");
  cashier = await signedIn(server, "caja@tienda.cl");
  branch = (await admin.from("branches").select("id").eq("business_id", business).single()).data.id;
  pan = await product("Pan amasado", 1990, 1000, 100);
  queso = await product("Queso", 3500, 2500, 100);
  bebida = await product("Bebida", 1000, 600, 1);
});
after(async () => {
  if (process.env.DUMP_STDERR) console.error(server.stderr());
  await server.stop();
});

let codes = 0;
async function product(name, sale, purchase, stock) {
  const { data, error } = await admin.rpc("create_product", {
    target_business_id: business, target_category_id: null, target_internal_code: `S-${++codes}`, target_barcode: "",
    target_name: name, target_brand: "", target_description: "", target_purchase_price: purchase,
    target_sale_price: sale, target_minimum_stock: 2, target_unit_code: "unidad", target_branch_id: branch,
    target_initial_stock: stock,
  });
  assert.equal(error, null);
  return data;
}
const sell = (client, items, payments, extra = {}) =>
  client.rpc("create_sale_v2", {
    target_business_id: business, target_branch_id: branch, target_customer_id: null,
    target_items: items.map(([product_id, quantity]) => ({ product_id, quantity })),
    target_discount_amount: 0,
    target_payments: payments.map(([method, amount, tendered = 0]) => ({ method, amount, tendered })),
    target_notes: "", target_operation_id: randomUUID(), ...extra,
  });
const stockOf = async (id) =>
  (await admin.rpc("list_inventory", { target_business_id: business, target_branch_id: branch })).data.find((r) => r.product_id === id).quantity;
const receipt = async (id) => (await admin.rpc("get_sale_receipt", { target_business_id: business, target_sale_id: id })).data;

describe("checkout", () => {
  test("prices from the catalog, VAT included, split payment with change; stock drops", async () => {
    const { data, error } = await sell(admin, [[pan, 2], [queso, 1]], [["debit_card", 4000], ["cash", 3000, 5000]], { target_discount_amount: 480 });
    assert.equal(error, null);
    assert.equal(data.length, 1);
    assert.equal(data[0].sale_number, 1);
    assert.equal(data[0].change_amount, 2000);
    const r = await receipt(data[0].sale_id);
    assert.deepEqual([r.subtotal, r.discount_amount, r.tax_amount, r.total], [7480, 480, 1117.65, 7000]);
    assert.deepEqual(r.items.map((i) => [i.product_name, i.quantity, i.unit_price, i.line_total]), [["Pan amasado", 2, 1990, 3980], ["Queso", 1, 3500, 3500]]);
    assert.deepEqual(r.payments.map((p) => [p.method, p.amount, p.tendered, p.change_amount]), [["debit_card", 4000, 0, 0], ["cash", 3000, 5000, 2000]]);
    assert.equal(r.status, "completed");
    assert.equal(await stockOf(pan), 98);
  });

  test("every refusal carries its code word", async () => {
    const cases = [
      [cashier, [[pan, 1]], [["cash", 1000, 1000]], { target_discount_amount: 990 }, "DISCOUNT_NOT_AUTHORIZED"],
      [admin, [[pan, 1]], [["cheque", 1990]], {}, "INVALID_PAYMENT"],
      [admin, [[pan, 1]], [["cash", 0]], {}, "INVALID_PAYMENT"],
      [admin, [[pan, 1]], [["cash", 1990, 1000]], {}, "INVALID_PAYMENT"],
      [admin, [[pan, 1]], [["debit_card", 1900]], {}, "PAYMENT_TOTAL_MISMATCH"],
      [admin, [[bebida, 2]], [["debit_card", 2000]], {}, "INSUFFICIENT_STOCK"],
      [admin, [[randomUUID(), 1]], [["cash", 1, 1]], {}, "INVALID_PRODUCT"],
    ];
    for (const [client, items, payments, extra, word] of cases) {
      const { error } = await sell(client, items, payments, extra);
      assert.match(error?.message ?? "", new RegExp(`^${word}`), word);
    }
    // Up to 10 % a cashier may discount; the half-cent rule of the screen holds on the server too.
    assert.equal((await sell(cashier, [[pan, 1]], [["transfer", 1791]], { target_discount_amount: 199 })).error, null);
    assert.equal((await sell(cashier, [[pan, 1]], [["transfer", 1989.995]])).error, null);
  });

  test("a repeated operation id answers the first sale and records nothing", async () => {
    const operation = randomUUID();
    const first = await sell(admin, [[pan, 1]], [["cash", 1990, 2000]], { target_operation_id: operation });
    const before = await stockOf(pan);
    const again = await sell(admin, [[pan, 1]], [["cash", 1990, 2000]], { target_operation_id: operation });
    assert.deepEqual(again.data, first.data);
    assert.equal(await stockOf(pan), before);
  });

  test("sale numbers stay consecutive and unique under 8 parallel clients; the last unit goes once", async () => {
    const clients = await Promise.all(Array.from({ length: 8 }, () => signedIn(server, "duena@tienda.cl")));
    const results = await Promise.all(Array.from({ length: 24 }, (_, i) => sell(clients[i % 8], [[pan, 1]], [["debit_card", 1990]])));
    assert.ok(results.every((r) => r.error === null));
    const numbers = results.map((r) => r.data[0].sale_number).sort((a, b) => a - b);
    assert.deepEqual(numbers, Array.from({ length: 24 }, (_, i) => numbers[0] + i));

    const last = await Promise.all([sell(clients[0], [[bebida, 1]], [["cash", 1000, 1000]]), sell(clients[1], [[bebida, 1]], [["cash", 1000, 1000]])]);
    assert.equal(last.filter((r) => r.error === null).length, 1);
    assert.match(last.find((r) => r.error).error.message, /INSUFFICIENT_STOCK/);
  });
});

describe("after the sale", () => {
  test("cancel: status, reason, stock back; only once; repeats are no-ops", async () => {
    const { data } = await sell(admin, [[queso, 2]], [["cash", 7000, 7000]]);
    const id = data[0].sale_id;
    const before = await stockOf(queso);
    const cancel = (operation = randomUUID()) =>
      admin.rpc("cancel_sale", { target_business_id: business, target_sale_id: id, target_reason: "Error de digitación", target_operation_id: operation });
    assert.match((await cashier.rpc("cancel_sale", { target_business_id: business, target_sale_id: id, target_reason: "x", target_operation_id: randomUUID() })).error.code, /42501/);
    const operation = randomUUID();
    assert.equal((await cancel(operation)).error, null);
    assert.equal((await cancel(operation)).error, null, "the same submission again changes nothing");
    assert.match((await cancel()).error.message, /^SALE_NOT_CANCELLABLE/);
    assert.equal(await stockOf(queso), before + 2);
    const r = await receipt(id);
    assert.deepEqual([r.status, r.cancellation_reason], ["cancelled", "Error de digitación"]);
    const { data: list } = await admin.rpc("list_sales", { target_business_id: business, target_branch_id: branch });
    assert.equal(list.find((s) => s.id === id).status, "cancelled");
    assert.equal(list[0].sold_at >= list[list.length - 1].sold_at, true, "newest first");
  });

  test("returns: 1 of 3 units, then the rest; refunds add up to the total", async () => {
    const { data } = await sell(admin, [[pan, 3]], [["cash", 4970, 5000]], { target_discount_amount: 1000 });
    const id = data[0].sale_id;
    const { data: returnable } = await admin.rpc("get_returnable_sale", { target_business_id: business, target_sale_id: id });
    const item = returnable.items[0];
    assert.deepEqual([item.quantity_sold, item.quantity_returned], [3, 0]);
    const back = (quantity, operation = randomUUID()) =>
      admin.rpc("process_sale_return", { target_business_id: business, target_sale_id: id, target_items: [{ sale_item_id: item.sale_item_id, quantity }], target_reason: "Cliente devuelve", target_operation_id: operation });
    const before = await stockOf(pan);
    const operation = randomUUID();
    const first = await back(1, operation);
    // $1.656,67 of the $4.970 paid in cash goes back as $1.660; the last return gives back the rest.
    assert.deepEqual(first.data[0], { refund_amount: 1660, rounding: 3.33, status: "partially_returned" });
    assert.deepEqual((await back(1, operation)).data, first.data, "the same submission again returns nothing more");
    assert.match((await back(3)).error.message, /RETURN_QUANTITY_EXCEEDED/);
    const rest = await back(2);
    assert.deepEqual(rest.data[0], { refund_amount: 3310, rounding: -3.33, status: "returned" });
    assert.equal(await stockOf(pan), before + 3);
    assert.match((await back(1)).error.message, /^SALE_NOT_RETURNABLE/);
  });
});

test("cash drawer: one open per branch; expected = opening + incomes − expenses + cash sales − cash refunds", async () => {
  const current = async () => (await admin.rpc("get_current_cash_session", { target_business_id: business, target_branch_id: branch })).data;
  assert.deepEqual(await current(), []);
  assert.equal((await cashier.rpc("open_cash_session", { target_business_id: business, target_branch_id: branch, target_opening_amount: 10000 })).error, null);
  assert.match((await admin.rpc("open_cash_session", { target_business_id: business, target_branch_id: branch, target_opening_amount: 1 })).error.message, /CASH_SESSION_ALREADY_OPEN/);
  const [session] = await current();
  const move = (type, amount, operation = randomUUID()) =>
    admin.rpc("register_cash_movement", { target_business_id: business, target_session_id: session.id, target_type: type, target_amount: amount, target_reason: "Caja chica", target_operation_id: operation });
  const income = randomUUID();
  await move("income", 500, income);
  assert.equal((await move("income", 500, income)).error, null, "a repeated movement is recorded once");
  await move("expense", 2000);
  const { data: cashSale } = await sell(admin, [[queso, 2]], [["cash", 7000, 10000]]);
  await sell(admin, [[queso, 1]], [["debit_card", 3500]]);
  const { data: returnable } = await admin.rpc("get_returnable_sale", { target_business_id: business, target_sale_id: cashSale[0].sale_id });
  await admin.rpc("process_sale_return", { target_business_id: business, target_sale_id: cashSale[0].sale_id, target_items: [{ sale_item_id: returnable.items[0].sale_item_id, quantity: 1 }], target_reason: "Falla", target_operation_id: randomUUID() });
  const expected = 10000 + 500 - 2000 + 7000 - 3500;
  assert.equal((await current())[0].expected_amount, expected);
  const { data: closed } = await admin.rpc("close_cash_session", { target_business_id: business, target_session_id: session.id, target_counted_amount: 11900, target_notes: "" });
  assert.deepEqual(closed[0], { difference_amount: 11900 - expected, expected_amount: expected, counted_amount: 11900 });
  assert.deepEqual(await current(), []);
  assert.match((await move("income", 1)).error.message, /CASH_SESSION_CLOSED/);
});

test("dashboard: net revenue, cost, counts and one element per day", async () => {
  const today = new Date().toLocaleDateString("en-CA", { timeZone: "America/Santiago" });
  const weekAgo = new Date(Date.now() - 6 * 86400e3).toLocaleDateString("en-CA", { timeZone: "America/Santiago" });
  const { data: s, error } = await admin.rpc("get_dashboard_summary", { target_business_id: business, target_branch_id: branch, target_date_from: weekAgo, target_date_to: today });
  assert.equal(error, null);
  assert.equal(s.daily_sales.length, 7);
  assert.equal(s.daily_sales.at(-1).date, today);
  assert.equal(s.change_percent, null, "no sales before the range");
  assert.ok(s.revenue > 0);
  assert.equal(Math.round(s.daily_sales.reduce((a, d) => a + d.sales, 0) * 100), Math.round(s.revenue * 100));
  assert.equal(Math.round((s.revenue - s.gross_profit) * 100) > 0, true);
  assert.equal(s.estimated_result, s.gross_profit - s.expenses);
  assert.equal(s.best_product.name, "Pan amasado");
  assert.ok(s.latest_sales.length === 10);
  assert.equal(s.out_of_stock, 1, "the drink sold its last unit");
  const { data: list } = await admin.rpc("list_sales", { target_business_id: business, target_branch_id: branch });
  const counted = list.filter((x) => x.status !== "cancelled").length;
  assert.equal(s.sale_count, counted);
});

test("the point of sale reads its tax settings and customers", async () => {
  const { data } = await cashier.from("businesses").select("vat_rate,prices_include_vat").eq("id", business).single();
  assert.deepEqual(data, { vat_rate: 19, prices_include_vat: true });
  const { data: customers, error } = await cashier.rpc("list_customers", { target_business_id: business, target_search: null, target_include_inactive: false });
  assert.equal(error, null);
  assert.deepEqual(customers, []);
});

test("a business that allows negative stock sells past zero, and refuses again once it stops", async () => {
  const settings = (await admin.rpc("get_business_settings", { target_business_id: business }).single()).data;
  const save = (allow) =>
    admin.rpc("update_business_settings", {
      target_business_id: business, target_trade_name: settings.trade_name, target_legal_name: settings.legal_name,
      target_rut: settings.rut ?? "", target_address: settings.address ?? "", target_phone: settings.phone ?? "",
      target_email: settings.email ?? "", target_vat_rate: settings.vat_rate, target_prices_include_vat: settings.prices_include_vat,
      target_allow_negative_stock: allow, target_receipt_footer: settings.receipt_footer ?? "",
      target_receipt_show_rut: settings.receipt_show_rut, target_receipt_show_address: settings.receipt_show_address,
    });
  const harina = await product("Harina", 1200, 800, 1);
  try {
    assert.equal((await save(true)).error, null);
    const { error } = await sell(cashier, [[harina, 3]], [["debit_card", 3600]]);
    assert.equal(error, null);
    assert.equal(await stockOf(harina), -2);
    assert.equal((await save(false)).error, null);
    assert.match((await sell(cashier, [[harina, 1]], [["debit_card", 1200]])).error.message, /^INSUFFICIENT_STOCK/);
    assert.equal(await stockOf(harina), -2);
  } finally {
    await save(settings.allow_negative_stock);
  }
});
