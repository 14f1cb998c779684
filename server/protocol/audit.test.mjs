// The audit log over the real protocol: each sensitive action leaves its event, the log is closed to
// the table protocol, the chain holds with eight clients at once, and `audit verify` checks it. Run
// also on PostgreSQL with two servers sharing the database (TENDALIA_TEST_PG_URL,
// TENDALIA_TEST_SERVERS=2): clients alternate between the servers.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { readFileSync } from "node:fs";
import { after, before, test } from "node:test";
import { signedIn, startServer } from "./harness.mjs";

const payroll = JSON.parse(readFileSync(new URL("../../testdata/vectors/payroll.json", import.meta.url), "utf8"));
const SERVER_BIN = process.env.TENDALIA_SERVER_BIN ?? new URL("../../build/debug/server/tendalia-server", import.meta.url).pathname;

let server, owner, business, branch, cashierId;
before(async () => {
  server = await startServer();
  server.addUser("duena@tienda.cl", "contraseña-segura-1", "Dueña Rosa");
  cashierId = server.addUser("caja@tienda.cl", "contraseña-segura-1", "Cajero Tomás");
  server.addUser("bodega@tienda.cl");
  business = server.addBusiness("Almacén Rosa", "duena@tienda.cl");
  server.addMember(business, "caja@tienda.cl", "cashier");
  server.addMember(business, "bodega@tienda.cl", "inventory");
  owner = await signedIn(server, "duena@tienda.cl");
  branch = (await owner.from("branches").select("id").eq("business_id", business).single()).data.id;
});
after(async () => {
  if (process.env.DUMP_STDERR) console.error(server.stderr());
  await server.stop();
});

const ok = ({ data, error }) => {
  assert.equal(error, null, error?.message);
  return data;
};
const rpc = async (client, name, args) => ok(await client.rpc(name, { target_business_id: business, ...args }));
const newest = async (client = owner, extra = {}) =>
  ok(await client.rpc("list_audit_events", { target_business_id: business, target_from: "2000-01-01", target_to: "2100-12-31", target_limit: 200, ...extra }));

let codes = 0;
const productArgs = (extra = {}) => ({
  target_category_id: null, target_internal_code: `A-${++codes}`, target_barcode: "", target_name: `Producto ${codes}`,
  target_brand: "", target_description: "", target_purchase_price: 500, target_sale_price: 1000, target_minimum_stock: 0,
  target_unit_code: "unidad", ...extra,
});
const product = (stock, name) =>
  rpc(owner, "create_product", productArgs({ target_branch_id: branch, target_initial_stock: stock, ...(name ? { target_name: name } : {}) }));
const sale = (client, productId, { discount = 0, price, soldAt } = {}) =>
  rpc(client, "create_sale_v2", {
    target_branch_id: branch, target_customer_id: null,
    target_items: [price === undefined ? { product_id: productId, quantity: 1 } : { product_id: productId, quantity: 1, unit_price: price }],
    target_discount_amount: discount,
    target_payments: [{ method: "debit_card", amount: (price ?? 1000) - discount, tendered: 0 }],
    target_notes: "", target_operation_id: randomUUID(), ...(soldAt ? { target_sold_at: soldAt } : {}),
  }).then((rows) => rows[0]);
const drawer = async () => (await rpc(owner, "get_current_cash_session", { target_branch_id: branch }))[0];

// Each action, as a screen makes it, and the event it must leave: action, subject label, before,
// after and reason (undefined: not checked). Run in order; each row reads the newest events.
const actions = [
  ["a sale cancelled", async () => {
    const p = await product(5, "Queso");
    const s = await sale(owner, p);
    await rpc(owner, "cancel_sale", { target_sale_id: s.sale_id, target_reason: "Cobro duplicado", target_operation_id: randomUUID() });
    return { action: "sale.cancelled", label: `Venta N° ${s.sale_number}`, before: { status: "completed" }, after: { status: "cancelled", refund_amount: 1000 }, reason: "Cobro duplicado" };
  }],
  ["part of a sale returned", async () => {
    const p = await product(5);
    const s = await sale(owner, p);
    const r = await rpc(owner, "get_returnable_sale", { target_sale_id: s.sale_id });
    await rpc(owner, "process_sale_return", { target_sale_id: s.sale_id, target_items: [{ sale_item_id: r.items[0].sale_item_id, quantity: 1 }], target_reason: "Vencido", target_operation_id: randomUUID() });
    return { action: "sale.returned", label: `Venta N° ${s.sale_number}`, before: { status: "completed" }, after: { status: "returned", refund_amount: 1000 }, reason: "Vencido" };
  }],
  ["a discount above the cashier's limit", async () => {
    const s = await sale(owner, await product(5), { discount: 200 });
    return { action: "sale.discount_over_limit", label: `Venta N° ${s.sale_number}`, before: {}, after: { discount: 200, subtotal: 1000 } };
  }],
  ["an offline sale discarded", async () => {
    const operation = randomUUID();
    await rpc(owner, "discard_pending_sale", { target_operation_id: operation, target_note: "Cliente se fue", target_reason: "INSUFFICIENT_STOCK", target_record: { items: [] } });
    return { action: "sale.offline_discarded", label: "Venta sin conexión", after: { refusal: "INSUFFICIENT_STOCK" }, reason: "Cliente se fue" };
  }],
  ["an offline sale at another price, out of stock", async () => {
    const p = await product(0, "Pan amasado");
    const s = await sale(owner, p, { price: 900, soldAt: new Date(Date.now() - 60000).toISOString() });
    return { action: "sale.offline_differed", label: `Venta N° ${s.sale_number}`, before: { "price:Pan amasado": 1000, "stock:Pan amasado": 0 }, after: { "price:Pan amasado": 900, "stock:Pan amasado": -1 } };
  }],
  ["a drawer opened", async () => {
    await rpc(owner, "open_cash_session", { target_branch_id: branch, target_opening_amount: 20000 });
    return { action: "cash.session_opened", label: "Caja de Casa matriz", before: {}, after: { opening_amount: 20000 } };
  }],
  ["cash taken out", async () => {
    await rpc(owner, "register_cash_movement", { target_session_id: (await drawer()).id, target_type: "expense", target_amount: 5000, target_reason: "Pago de flete", target_operation_id: randomUUID() });
    return { action: "cash.movement_registered", label: "Caja de Casa matriz", after: { type: "expense", amount: 5000 }, reason: "Pago de flete" };
  }],
  ["a drawer closed short", async () => {
    await rpc(owner, "close_cash_session", { target_session_id: (await drawer()).id, target_counted_amount: 14000, target_notes: "Faltan mil" });
    return { action: "cash.session_closed", label: "Caja de Casa matriz", after: { expected_amount: 15000, counted_amount: 14000, difference_amount: -1000 }, reason: "Faltan mil" };
  }],
  ["stock adjusted away", async () => {
    const p = await product(10, "Aceite");
    await rpc(owner, "adjust_inventory", { target_branch_id: branch, target_product_id: p, target_delta: -3, target_type: "loss", target_reason: "Botellas rotas", target_operation_id: randomUUID() });
    return { action: "stock.adjusted", label: "Aceite", before: { "stock:Casa matriz": 10 }, after: { "stock:Casa matriz": 7, movement_type: "loss" }, reason: "Botellas rotas" };
  }],
  ["stock transferred", async () => {
    const north = ok(await owner.from("branches").insert({ business_id: business, name: "Sucursal Norte" }).select("id"))[0].id;
    const p = await product(10, "Arroz");
    await rpc(owner, "transfer_stock", { target_product_id: p, target_from_branch_id: branch, target_to_branch_id: north, target_quantity: 4, target_notes: "Reposición", target_operation_id: randomUUID() });
    return { action: "stock.transferred", label: "Arroz", before: { "stock:Casa matriz": 10, "stock:Sucursal Norte": 0 }, after: { "stock:Casa matriz": 6, "stock:Sucursal Norte": 4 }, reason: "Reposición" };
  }],
  ["a price and a cost changed", async () => {
    const p = await product(1, "Harina");
    await rpc(owner, "update_product", productArgs({ target_product_id: p, target_internal_code: "H-1", target_name: "Harina", target_sale_price: 1290, target_purchase_price: 650 }));
    const [cost, price] = await newest();
    assert.deepEqual([cost.action, cost.before, cost.after], ["product.cost_changed", { purchase_price: 500 }, { purchase_price: 650 }]);
    return { action: "product.price_changed", label: "Harina", before: { sale_price: 1000 }, after: { sale_price: 1290 }, events: [price, cost] };
  }],
  ["a product deactivated", async () => {
    const p = await product(0, "Té");
    await rpc(owner, "set_product_active", { target_product_id: p, target_is_active: false });
    return { action: "product.deactivated", label: "Té", before: { is_active: true }, after: { is_active: false } };
  }],
  ["a branch opened", async () => {
    ok(await owner.from("branches").insert({ business_id: business, name: "Sucursal Sur" }));
    return { action: "branch.opened", label: "Sucursal Sur", before: {}, after: { is_active: true } };
  }],
  ["a branch closed", async () => {
    ok(await owner.from("branches").update({ is_active: false }).eq("business_id", business).eq("name", "Sucursal Sur"));
    return { action: "branch.closed", label: "Sucursal Sur", before: { is_active: true }, after: { is_active: false } };
  }],
  ["a person added with an invitation", async () => {
    const { error } = await owner.functions.invoke("create-business-user", { body: { businessId: business, fullName: "Nueva Persona", email: "nueva@tienda.cl", roleCode: "viewer" } });
    assert.equal(error, null);
    const [invited, added] = await newest();
    assert.deepEqual([added.action, added.subject_label, added.after], ["member.added", "Nueva Persona", { email: "nueva@tienda.cl", role: "viewer" }]);
    return { action: "member.invited", label: "Nueva Persona", before: {}, after: { email: "nueva@tienda.cl", role: "viewer" }, events: [invited, added] };
  }],
  ["an invitation sent again", async () => {
    const users = await rpc(owner, "list_business_users", {});
    const pending = users.find((u) => u.email === "nueva@tienda.cl");
    await rpc(owner, "resend_invitation", { target_membership_id: pending.membership_id });
    return { action: "member.invited", label: "Nueva Persona", after: { email: "nueva@tienda.cl", role: "viewer" } };
  }],
  ["the business settings changed", async () => {
    const s = await rpc(owner, "get_business_settings", {});
    await rpc(owner, "update_business_settings", {
      target_trade_name: s.trade_name, target_legal_name: s.legal_name, target_rut: s.rut, target_address: "Av. Matta 100",
      target_phone: s.phone, target_email: s.email, target_vat_rate: 19, target_prices_include_vat: true,
      target_allow_negative_stock: s.allow_negative_stock, target_receipt_footer: s.receipt_footer,
      target_receipt_show_rut: s.receipt_show_rut, target_receipt_show_address: s.receipt_show_address,
    });
    return { action: "settings.business_changed", label: "Almacén Rosa", before: { address: null }, after: { address: "Av. Matta 100" } };
  }],
  ["the storefront settings changed", async () => {
    await rpc(owner, "update_storefront_settings", { target_slug: "almacen-rosa-auditada", target_is_enabled: true, target_branch_id: null });
    const [event] = await newest();
    assert.equal(event.after.public_store_slug, "almacen-rosa-auditada");
    assert.match(event.before.public_store_slug, /^almacen-rosa-/);
    return { action: "settings.storefront_changed", label: "Tienda online" };
  }],
  ["a payroll settlement saved, then replaced", async () => {
    const employee = ok(await owner.rpc("save_employee", {
      target_business_id: business, target_id: null, target_branch_id: branch, target_name: "Ana Pérez", target_rut: "12345678-5",
      target_position: "Vendedora", target_contract_type: "indefinite", target_afp: "PROVIDA", target_health_system: "FONASA",
      target_health_rate: 7, target_base_salary: 500000, target_start_date: "2026-01-05", target_is_active: true,
    })).id;
    const save = (c, replace = false) => rpc(owner, "save_payroll_liquidation", {
      target_employee_id: employee, target_replace: replace, target_period: "2026-08-01", target_parameters: c.snapshot, target_earnings: c.expected.earnings,
      target_deductions: c.expected.deductions, target_employer_contributions: c.expected.employer, target_totals: c.expected.totals,
      target_operation_id: randomUUID(),
    });
    const [first, second] = payroll.cases;
    await save(first);
    assert.equal((await newest())[0].action, "payroll.settlement_saved");
    await save(second, true);
    return { action: "payroll.settlement_replaced", label: "Liquidación de Ana Pérez 2026-08", before: { gross_pay: first.expected.totals.gross_pay, net_pay: first.expected.totals.net_pay } };
  }],
  ["a report exported", async () => {
    await rpc(owner, "record_report_export", { target_report: "products", target_format: "csv", target_branch_id: branch, target_date_from: "2026-08-01", target_date_to: "2026-08-31" });
    return { action: "report.exported", label: "Reporte de Casa matriz", before: {}, after: { report: "products", format: "csv", from: "2026-08-01", to: "2026-08-31" } };
  }],
];

test("each sensitive action leaves its event, by whom, with before and after", async () => {
  for (const [what, act] of actions) {
    const want = await act();
    const [event] = want.events ?? (await newest());
    assert.equal(event.action, want.action, what);
    assert.equal(event.subject_label, want.label, what);
    assert.equal(event.actor_name, "Dueña Rosa", what);
    assert.equal(event.actor_role, "admin", what);
    for (const key of ["before", "after", "reason"]) {
      if (want[key] !== undefined) assert.deepEqual(event[key], want[key], `${what}: ${key}`);
    }
  }
  // A cashier's own actions carry the cashier's name and role; refused actions leave nothing.
  const cashier = await signedIn(server, "caja@tienda.cl");
  const count = (await newest()).length;
  assert.ok((await cashier.rpc("create_sale_v2", {
    target_business_id: business, target_branch_id: branch, target_customer_id: null, target_items: [{ product_id: await product(3), quantity: 1 }],
    target_discount_amount: 500, target_payments: [{ method: "cash", amount: 500, tendered: 500 }], target_notes: "", target_operation_id: randomUUID(),
  })).error);
  await rpc(cashier, "open_cash_session", { target_branch_id: branch, target_opening_amount: 0 });
  const events = await newest();
  assert.equal(events.length, count + 1);
  assert.deepEqual([events[0].action, events[0].actor_name, events[0].actor_role, events[0].actor_account_id], ["cash.session_opened", "Cajero Tomás", "cashier", cashierId]);
  assert.deepEqual((await newest(owner, { target_account_id: cashierId })).map((e) => e.action), ["cash.session_opened"]);
  // Numbers run without gaps, newest first.
  assert.deepEqual(events.map((e) => e.seq), events.map((_, i) => events.length - i));
});

test("the log is closed to the table protocol and to everyone but administrators", async () => {
  for (const table of ["audit_events", "audit_heads"]) {
    const read = await owner.from(table).select("*");
    assert.equal(read.error?.code, "PGRST205", table);
    assert.ok((await owner.from(table).insert({ business_id: business })).error, table);
    assert.ok((await owner.from(table).update({ action: "x" }).eq("business_id", business)).error, table);
    assert.ok((await owner.from(table).delete().eq("business_id", business)).error, table);
  }
  for (const email of ["caja@tienda.cl", "bodega@tienda.cl"]) {
    const client = await signedIn(server, email);
    const { error } = await client.rpc("list_audit_events", { target_business_id: business, target_from: "2000-01-01", target_to: "2100-12-31" });
    assert.equal(error?.code, "42501", email);
    assert.equal((await client.rpc("record_report_export", { target_business_id: business, target_report: "audit", target_format: "csv" })).error?.code, "42501", email);
  }
});

test("eight clients at once (and two servers) keep one chain without gaps", async () => {
  const clients = await Promise.all(Array.from({ length: 8 }, () => signedIn(server, "duena@tienda.cl")));
  const p = await product(1000, "Azúcar");
  const before = (await newest())[0].seq;
  await Promise.all(clients.map((client) => Promise.all([1, 2, 3].map(() =>
    rpc(client, "adjust_inventory", { target_branch_id: branch, target_product_id: p, target_delta: -1, target_type: "loss", target_reason: "Merma", target_operation_id: randomUUID() })))));
  const events = (await newest(owner, { target_action: "stock.adjusted", target_search: "Azúcar" }));
  assert.equal(events.length, 24);
  assert.deepEqual(events.map((e) => e.seq), events.map((_, i) => before + 24 - i));
  // Each event saw the stock the one before it left.
  assert.deepEqual(events.map((e) => e.after["stock:Casa matriz"]), events.map((_, i) => 1000 - 24 + i));
  const verify = spawnSync(SERVER_BIN, ["audit", "verify", "--db", server.db, "--data-dir", server.dir], { encoding: "utf8" });
  assert.equal(verify.status, 0, verify.stdout + verify.stderr);
  assert.match(verify.stdout, /audit chains intact/);
});
