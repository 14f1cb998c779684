// Requests a hostile or careless client sends. Each is refused with a 4xx and its code word,
// nothing of it is stored, and the server goes on answering everyone afterwards.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, before, test } from "node:test";
import { PUBLISHABLE_KEY, signedIn, startServer } from "./harness.mjs";

let server, admin, viewer, stocker, business, branch, product;
before(async () => {
  server = await startServer();
  server.addUser("duena@tienda.cl");
  server.addUser("consulta@tienda.cl");
  server.addUser("bodega@tienda.cl");
  business = server.addBusiness("Almacén Hostil", "duena@tienda.cl");
  server.addMember(business, "consulta@tienda.cl", "viewer");
  server.addMember(business, "bodega@tienda.cl", "inventory");
  admin = await signedIn(server, "duena@tienda.cl");
  viewer = await signedIn(server, "consulta@tienda.cl");
  stocker = await signedIn(server, "bodega@tienda.cl");
  branch = (await admin.from("branches").select("id").eq("business_id", business).single()).data.id;
  const created = await admin.rpc("create_product", productArgs({ target_name: "Pan", target_internal_code: "P-1" }));
  assert.equal(created.error, null);
  product = created.data;
});
after(async () => {
  if (process.env.DUMP_STDERR) console.error(server.stderr());
  await server.stop();
});

function productArgs(extra) {
  return {
    target_business_id: business, target_category_id: null, target_internal_code: `C-${randomUUID().slice(0, 8)}`,
    target_barcode: "", target_name: "Producto", target_brand: "", target_description: "", target_purchase_price: 500,
    target_sale_price: 1000, target_minimum_stock: 0, target_unit_code: "unidad", target_branch_id: branch,
    target_initial_stock: 10, ...extra,
  };
}
const sale = (extra) => ({
  target_business_id: business, target_branch_id: branch, target_customer_id: null,
  target_items: [{ product_id: product, quantity: 1 }], target_discount_amount: 0,
  target_payments: [{ method: "cash", amount: 1000, tendered: 1000 }], target_notes: "",
  target_operation_id: randomUUID(), ...extra,
});
const settings = (extra) => ({
  target_business_id: business, target_trade_name: "Almacén Hostil", target_legal_name: "Almacén Hostil SpA",
  target_rut: null, target_address: null, target_phone: null, target_email: null, target_vat_rate: 19,
  target_prices_include_vat: true, target_allow_negative_stock: false, target_receipt_footer: null,
  target_receipt_show_rut: true, target_receipt_show_address: true, ...extra,
});
const nested = (depth) => "[".repeat(depth) + "]".repeat(depth);
const huge = "x".repeat(900 * 1024);

// Raw requests for bodies the client would never build (text that is not JSON of ours).
async function raw(client, method, path, body) {
  const { data } = await client.auth.getSession();
  const response = await fetch(`${server.url}${path}`, {
    method,
    headers: {
      apikey: PUBLISHABLE_KEY, Authorization: `Bearer ${data.session.access_token}`,
      "Content-Type": "application/json", Prefer: "return=representation",
    },
    body,
  });
  const text = await response.text();
  let json = {};
  try {
    json = JSON.parse(text);
  } catch {}
  return { status: response.status, message: json.message ?? "", code: json.code ?? "" };
}
const rpc = (client, name, args) => async () => {
  const { error, status } = await client.rpc(name, args);
  return { status, message: error?.message ?? "", code: error?.code ?? "" };
};
const rest = (client, method, table, body, filter = "") => () =>
  raw(client, method, `/rest/v1/${table}${filter}`, typeof body === "string" ? body : JSON.stringify(body));

const cases = () => [
  // Nesting deep enough to overflow a recursive copy, in a procedure and in a table write.
  ["deep items of a sale", () => raw(viewer, "POST", "/rest/v1/rpc/create_sale_v2",
    `{"target_business_id":"${business}","target_branch_id":"${branch}","target_items":${nested(200000)},` +
    `"target_payments":[],"target_operation_id":"${randomUUID()}"}`), 400, "PGRST102"],
  ["deep category name", rest(admin, "POST", "categories", `{"business_id":"${business}","name":${nested(200000)}}`), 400, "PGRST102"],
  ["deep auth body", async () => {
    const r = await fetch(`${server.url}/auth/v1/token?grant_type=password`, {
      method: "POST", headers: { apikey: PUBLISHABLE_KEY, "Content-Type": "application/json" }, body: `{"email":${nested(100000)}}`,
    });
    return { status: r.status, message: (await r.json()).message, code: "" };
  }, 400, "niveles"],
  // Amounts and quantities past their bounds, before any arithmetic.
  ["tendered sum of 1e17", rpc(admin, "create_sale_v2", sale({ target_payments: [{ method: "cash", amount: 1000, tendered: 1e17 }] })), 400, "AMOUNT_TOO_LARGE"],
  ["payment of 1e17", rpc(admin, "create_sale_v2", sale({ target_payments: [{ method: "debit_card", amount: 1e17 }] })), 400, "AMOUNT_TOO_LARGE"],
  ["discount of 1e300", rpc(admin, "create_sale_v2", sale({ target_discount_amount: 1e300 })), 400, "AMOUNT_TOO_LARGE"],
  ["two million units in a line", rpc(admin, "create_sale_v2", sale({ target_items: [{ product_id: product, quantity: 2e6 }] })), 400, "QUANTITY_TOO_LARGE"],
  ["a price of 9e13", rpc(admin, "create_product", productArgs({ target_sale_price: 9e13 })), 400, "AMOUNT_TOO_LARGE"],
  ["an initial stock of 9e12", rpc(admin, "create_product", productArgs({ target_initial_stock: 9e12 })), 400, "QUANTITY_TOO_LARGE"],
  ["a stock adjustment of +9e12", rpc(admin, "adjust_inventory", {
    target_business_id: business, target_branch_id: branch, target_product_id: product, target_delta: 9e12,
    target_type: "manual_in", target_reason: "Conteo", target_operation_id: randomUUID(), target_unit_cost: null,
  }), 400, "QUANTITY_TOO_LARGE"],
  ["a cash opening of 1e15", rpc(admin, "open_cash_session", {
    target_business_id: business, target_branch_id: branch, target_opening_amount: 1e15,
  }), 400, "AMOUNT_TOO_LARGE"],
  // Table writes: null where the table holds none, text over its length, unknown columns.
  ["branch name set to null", rest(admin, "PATCH", "branches", { name: null }, `?id=eq.${branch}`), 400, "23502"],
  ["branch is_active set to null", rest(admin, "PATCH", "branches", { is_active: null }, `?id=eq.${branch}`), 400, "23502"],
  ["branch inserted with is_active null", rest(admin, "POST", "branches", { business_id: business, name: "Nueva", is_active: null }), 400, "23502"],
  ["a 900 KB branch address", rest(admin, "PATCH", "branches", { address: huge }, `?id=eq.${branch}`), 400, "22001"],
  ["a 900 KB category description", rest(admin, "POST", "categories", { business_id: business, name: "Lácteos", description: huge }), 400, "22001"],
  ["a line break in a branch name", rest(admin, "PATCH", "branches", { name: "Sucursal\nFalsa" }, `?id=eq.${branch}`), 400, "22P02"],
  ["a NUL in a filter value", rest(admin, "GET", "branches", undefined, "?name=eq.%00"), 400, "PGRST100"],
  // Procedure texts: control characters, disguising marks, invisible names, lengths.
  ["trade name with a line break", rpc(admin, "update_business_settings", settings({ target_trade_name: "Tienda\nA" })), 400, "INVALID_TEXT"],
  ["product named by two NULs", rpc(admin, "create_product", productArgs({ target_name: "\u0000\u0000" })), 400, "INVALID_TEXT"],
  ["product name with a bidirectional override", rpc(admin, "create_product", productArgs({ target_name: "Pan\u202Egnp.exe" })), 400, "INVALID_TEXT"],
  ["product name with a byte-order mark", rpc(admin, "create_product", productArgs({ target_name: "\uFEFFPan" })), 400, "INVALID_TEXT"],
  ["product named by zero-width spaces", rpc(admin, "create_product", productArgs({ target_name: "\u200B\u200B\u200B" })), 400, "INVALID_INPUT"],
  ["a 201-character product name", rpc(admin, "create_product", productArgs({ target_name: "P".repeat(201) })), 400, "TEXT_TOO_LONG"],
  ["a 2001-character sale note", rpc(admin, "create_sale_v2", sale({ target_notes: "n".repeat(2001) })), 400, "TEXT_TOO_LONG"],
  // Customer data stays behind customers.read.
  ["inventory role lists customers", rpc(stocker, "list_customers", { target_business_id: business }), 403, "42501"],
];

test("hostile and careless requests are refused with their code word, and the server keeps answering", async () => {
  for (const [name, send, status, word] of cases()) {
    const answer = await send();
    assert.equal(answer.status, status, `${name}: ${JSON.stringify(answer)}`);
    assert.ok(answer.message.startsWith(word) || answer.code === word || answer.message.includes(word),
      `${name}: expected ${word}, got ${JSON.stringify(answer)}`);
    const alive = await admin.from("branches").select("id").eq("business_id", business);
    assert.equal(alive.error, null, `${name}: the server stopped answering`);
  }
});

test("nothing of the refused writes was stored", async () => {
  const branches = (await admin.from("branches").select("name, address, is_active").eq("business_id", business)).data;
  assert.deepEqual(branches, [{ name: "Casa matriz", address: null, is_active: true }]);
  assert.deepEqual((await admin.from("categories").select("id").eq("business_id", business)).data, []);
  const stock = (await admin.rpc("list_inventory", { target_business_id: business, target_branch_id: branch })).data;
  assert.deepEqual(stock.map((r) => r.quantity), [10]);
  const settingsNow = (await admin.rpc("get_business_settings", { target_business_id: business })).data;
  assert.equal((Array.isArray(settingsNow) ? settingsNow[0] : settingsNow).trade_name, "Almacén Hostil");
});

test("an allowed multi-line note and a 200-character name are stored", async () => {
  const named = await admin.rpc("create_product", productArgs({ target_name: "Ñ".repeat(200), target_description: "Línea 1\nLínea 2\tcon tabulación" }));
  assert.equal(named.error, null);
  const sold = await admin.rpc("create_sale_v2", sale({ target_notes: "Entregar\r\nen bodega" }));
  assert.equal(sold.error, null);
});
