// Cash to the nearest ten pesos (Ley 20.956): what a cash, card and split sale are charged, what
// the sale keeps, a day of rounded sales and a rounded refund that the drawer closes even, and the
// report's payment figures beside it. Driven with the official client.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, before, describe, test } from "node:test";
import { signedIn, startServer } from "./harness.mjs";

let server, admin;
before(async () => {
  server = await startServer();
  server.addUser("duena@redondeo.cl");
  admin = await signedIn(server, "duena@redondeo.cl");
});
after(async () => {
  if (process.env.DUMP_STDERR) console.error(server.stderr());
  await server.stop();
});

// A business of its own per test, so that its drawer and report hold only what the test did.
async function shop(name) {
  const business = server.addBusiness(name, "duena@redondeo.cl");
  const branch = (await admin.from("branches").select("id").eq("business_id", business).single()).data.id;
  let codes = 0;
  const product = async (price) => {
    const { data, error } = await admin.rpc("create_product", {
      target_business_id: business, target_category_id: null, target_internal_code: `R-${++codes}`, target_barcode: "",
      target_name: `Producto ${price}`, target_brand: "", target_description: "", target_purchase_price: 500,
      target_sale_price: price, target_minimum_stock: 0, target_unit_code: "unidad", target_branch_id: branch,
      target_initial_stock: 100,
    });
    assert.equal(error, null);
    return data;
  };
  const sell = (items, payments, extra = {}) =>
    admin.rpc("create_sale_v2", {
      target_business_id: business, target_branch_id: branch, target_customer_id: null,
      target_items: items.map(([product_id, quantity]) => ({ product_id, quantity })), target_discount_amount: 0,
      target_payments: payments.map(([method, amount, tendered = 0]) => ({ method, amount, tendered })),
      target_notes: "", target_operation_id: randomUUID(), ...extra,
    });
  const rpc = async (name, args) => {
    const { data, error } = await admin.rpc(name, { target_business_id: business, ...args });
    assert.equal(error, null, `${name}: ${error?.message}`);
    return data;
  };
  return { business, branch, product, sell, rpc };
}

describe("checkout", () => {
  let s, p1995, p1996;
  before(async () => {
    s = await shop("Almacén Redondo");
    p1995 = await s.product(1995);
    p1996 = await s.product(1996);
  });

  test("cash $1.995 is charged $1.990 with $10 change from a $2.000 note; the sale keeps −$5", async () => {
    assert.match((await s.sell([[p1995, 1]], [["cash", 1995, 2000]])).error.message, /^PAYMENT_TOTAL_MISMATCH/);
    const { data, error } = await s.sell([[p1995, 1]], [["cash", 1990, 2000]]);
    assert.equal(error, null);
    const { sale_id: id, sale_number: number, ...answer } = data[0];
    assert.deepEqual(answer, { change_amount: 10, total: 1995, rounding: -5, document: null });
    const r = await s.rpc("get_sale_receipt", { target_sale_id: id });
    assert.deepEqual([r.subtotal, r.tax_amount, r.total, r.rounding], [1995, 318.53, 1995, -5]);
    assert.deepEqual(r.payments, [{ method: "cash", amount: 1990, tendered: 2000, change_amount: 10 }]);
    const listed = (await s.rpc("list_sales", { target_branch_id: s.branch })).find((x) => x.id === id);
    assert.deepEqual([listed.sale_number, listed.total, listed.payment_method, listed.rounding], [number, 1995, "cash", -5]);
  });

  test("a card pays $1.995 exactly, and cannot pay the rounded amount", async () => {
    assert.match((await s.sell([[p1995, 1]], [["debit_card", 1990]])).error.message, /^PAYMENT_TOTAL_MISMATCH/);
    const { data, error } = await s.sell([[p1995, 1]], [["debit_card", 1995]]);
    assert.equal(error, null);
    assert.deepEqual([data[0].total, data[0].rounding, data[0].change_amount], [1995, 0, 0]);
    const r = await s.rpc("get_sale_receipt", { target_sale_id: data[0].sale_id });
    assert.deepEqual(r.payments.map((p) => [p.method, p.amount]), [["debit_card", 1995]]);
  });

  test("split: a card pays $1.000, cash rounds what is left ($996 → $1.000)", async () => {
    assert.match((await s.sell([[p1996, 1]], [["debit_card", 1000], ["cash", 996, 1000]])).error.message, /^PAYMENT_TOTAL_MISMATCH/);
    const { data, error } = await s.sell([[p1996, 1]], [["debit_card", 1000], ["cash", 1000, 2000]]);
    assert.equal(error, null);
    assert.deepEqual([data[0].total, data[0].rounding, data[0].change_amount], [1996, 4, 1000]);
    const r = await s.rpc("get_sale_receipt", { target_sale_id: data[0].sale_id });
    assert.deepEqual(r.payments.map((p) => [p.method, p.amount, p.change_amount]), [["debit_card", 1000, 0], ["cash", 1000, 1000]]);
  });

  test("with rounding off cash pays the exact total; a sale made offline keeps the rounding it was charged", async () => {
    const settings = await s.rpc("get_business_settings", {});
    assert.equal(settings.cash_rounding, true, "on by default");
    const save = (on) =>
      s.rpc("update_business_settings", {
        target_trade_name: settings.trade_name, target_legal_name: settings.legal_name, target_rut: "", target_address: "",
        target_phone: "", target_email: "", target_vat_rate: settings.vat_rate, target_prices_include_vat: true,
        target_allow_negative_stock: false, target_receipt_footer: "", target_receipt_show_rut: true,
        target_receipt_show_address: true, ...(on === undefined ? {} : { target_cash_rounding: on }),
      });
    try {
      assert.equal((await save(false)).cash_rounding, false);
      const { data: tax } = await admin.from("businesses").select("vat_rate,prices_include_vat,cash_rounding").eq("id", s.business).single();
      assert.deepEqual(tax, { vat_rate: 19, prices_include_vat: true, cash_rounding: false });
      assert.match((await s.sell([[p1995, 1]], [["cash", 1990, 2000]])).error.message, /^PAYMENT_TOTAL_MISMATCH/);
      const exact = await s.sell([[p1995, 1]], [["cash", 1995, 2000]]);
      assert.deepEqual([exact.error, exact.data?.[0].rounding, exact.data?.[0].change_amount], [null, 0, 5]);
      // Rung up offline while the till still rounded: recorded as charged.
      const offline = await s.sell([[p1995, 1]], [["cash", 1990, 2000]], { target_sold_at: new Date().toISOString() });
      assert.deepEqual([offline.error, offline.data?.[0].rounding], [null, -5]);
      // Settings saved without the field (a screen that does not know it) leave it as it is.
      assert.equal((await save(undefined)).cash_rounding, false);
    } finally {
      assert.equal((await save(true)).cash_rounding, true);
    }
  });
});

test("a drawer of ten rounded cash sales and one rounded refund closes with difference 0; the report meets it", async () => {
  const s = await shop("Kiosco Diez");
  await s.rpc("open_cash_session", { target_branch_id: s.branch, target_opening_amount: 10000 });
  const [session] = await s.rpc("get_current_cash_session", { target_branch_id: s.branch });
  // Nine sales ending in 1 to 9, each paid in cash with the note that covers it.
  let cash = 0, exact = 0, rounding = 0;
  for (let ending = 1; ending <= 9; ending++) {
    const price = 1990 + ending;
    const charged = ending <= 5 ? 1990 : 2000;
    const { data, error } = await s.sell([[await s.product(price), 1]], [["cash", charged, 5000]]);
    assert.equal(error, null, `ending ${ending}`);
    assert.deepEqual([data[0].total, data[0].rounding, data[0].change_amount], [price, charged - price, 5000 - charged]);
    cash += charged;
    exact += price;
    rounding += charged - price;
  }
  // The tenth: two units at $1.997 ($3.994) paid $3.990; one comes back.
  const p1997 = await s.product(1997);
  const { data: tenth } = await s.sell([[p1997, 2]], [["cash", 3990, 4000]]);
  assert.equal(tenth[0].rounding, -4);
  cash += 3990;
  exact += 3994;
  rounding += -4;
  const { items } = await s.rpc("get_returnable_sale", { target_sale_id: tenth[0].sale_id });
  const [returned] = await s.rpc("process_sale_return", {
    target_sale_id: tenth[0].sale_id, target_items: [{ sale_item_id: items[0].sale_item_id, quantity: 1 }],
    target_reason: "Cliente devuelve", target_operation_id: randomUUID(),
  });
  // $1.997 back in cash is $2.000.
  assert.deepEqual(returned, { refund_amount: 2000, rounding: 3, status: "partially_returned" });

  const expected = 10000 + cash - 2000;
  assert.equal((await s.rpc("get_current_cash_session", { target_branch_id: s.branch }))[0].expected_amount, expected);
  const [closed] = await s.rpc("close_cash_session", { target_session_id: session.id, target_counted_amount: expected, target_notes: "" });
  assert.deepEqual(closed, { difference_amount: 0, expected_amount: expected, counted_amount: expected });

  // The report: cash taken and given back, and the rounding inside the net; revenue stays exact.
  const today = new Date().toLocaleDateString("en-CA", { timeZone: "America/Santiago" });
  const report = await s.rpc("get_business_report", { target_branch_id: s.branch, target_date_from: today, target_date_to: today });
  assert.deepEqual(report.payments, [{ method: "cash", count: 10, amount: cash, refunded: 2000, net: cash - 2000 }]);
  assert.equal(report.cash_rounding, rounding - 3);
  assert.equal(cash - 2000 - report.cash_rounding, exact - 1997, "the net less the rounding is the sales with VAT, less the return");
});

test("a partial return paid by card and cash shows by method in the report; a cancellation gives back the cash taken", async () => {
  const s = await shop("Bazar Mixto");
  const p = await s.product(1995);
  // Two units, $3.990: card $1.000, cash $2.990.
  const { data: sale } = await s.sell([[p, 2]], [["credit_card", 1000], ["cash", 2990, 3000]]);
  assert.equal(sale[0].rounding, 0);
  const { items } = await s.rpc("get_returnable_sale", { target_sale_id: sale[0].sale_id });
  const back = async () =>
    (await s.rpc("process_sale_return", {
      target_sale_id: sale[0].sale_id, target_items: [{ sale_item_id: items[0].sale_item_id, quantity: 1 }],
      target_reason: "Cliente devuelve", target_operation_id: randomUUID(),
    }))[0];
  // The first unit ($1.995) goes back in cash, rounded to $1.990; the second gives back the $1.000
  // of cash still kept (for the exact $995 left of it) and the card's $1.000.
  assert.deepEqual(await back(), { refund_amount: 1990, rounding: -5, status: "partially_returned" });
  assert.deepEqual(await back(), { refund_amount: 2000, rounding: 5, status: "returned" });
  // A cash sale of $1.995 cancelled: the drawer gives back the $1.990 it took.
  const { data: cancelled } = await s.sell([[p, 1]], [["cash", 1990, 2000]]);
  assert.equal((await admin.rpc("cancel_sale", {
    target_business_id: s.business, target_sale_id: cancelled[0].sale_id, target_reason: "Error", target_operation_id: randomUUID(),
  })).error, null);
  const today = new Date().toLocaleDateString("en-CA", { timeZone: "America/Santiago" });
  const report = await s.rpc("get_business_report", { target_branch_id: s.branch, target_date_from: today, target_date_to: today });
  assert.deepEqual(report.payments, [
    { method: "cash", count: 1, amount: 2990, refunded: 2990, net: 0 },
    { method: "credit_card", count: 1, amount: 1000, refunded: 1000, net: 0 },
  ]);
  assert.equal(report.cash_rounding, 0, "the refunds' roundings even out; the cancelled sale counts nowhere");
});
