// Customers and suppliers over the real protocol: one customer per RUT even when two clerks save
// the same person at once, and the supplier register as a table with its own rules and rights.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { signedIn, startServer } from "./harness.mjs";

let server, owner, cashier, viewer, business;
before(async () => {
  server = await startServer();
  server.addUser("duena@tienda.cl");
  server.addUser("caja@tienda.cl");
  server.addUser("mira@tienda.cl");
  business = server.addBusiness("Almacén Rosa", "duena@tienda.cl");
  server.addMember(business, "caja@tienda.cl", "cashier");
  server.addMember(business, "mira@tienda.cl", "viewer");
  [owner, cashier, viewer] = await Promise.all([
    signedIn(server, "duena@tienda.cl"),
    signedIn(server, "caja@tienda.cl"),
    signedIn(server, "mira@tienda.cl"),
  ]);
});
after(async () => {
  if (process.env.DUMP_STDERR) console.error(server.stderr());
  await server.stop();
});

const saveCustomer = (client, name, rut) =>
  client.rpc("save_customer", {
    target_business_id: business,
    target_id: null,
    target_name: name,
    target_rut: rut,
    target_phone: "",
    target_email: "",
    target_address: "",
    target_notes: "",
    target_is_active: true,
  });

test("the same RUT saved at once in three spellings makes one customer", async () => {
  const second = await signedIn(server, "caja@tienda.cl");
  const results = await Promise.all([
    saveCustomer(owner, "Ana Pérez", "11.111.111-1"),
    saveCustomer(cashier, "Ana P.", "111111111"),
    saveCustomer(second, "Ana", "11111111-1"),
  ]);
  const words = results.map((r) => (r.error ? r.error.message.split(":")[0] : "ok")).sort();
  assert.deepEqual(words, ["CUSTOMER_RUT_EXISTS", "CUSTOMER_RUT_EXISTS", "ok"]);
  const { data } = await owner.rpc("list_customers", { target_business_id: business, target_search: "11111111", target_include_inactive: true });
  assert.equal(data.length, 1);
  assert.equal(data[0].rut, "11.111.111-1");
  // Reading is open to every role that reads customers; writing is not.
  assert.match((await saveCustomer(viewer, "Bruno", "")).error.message, /customers\.manage/);
});

const suppliers = () => owner.from("suppliers").select("legal_name, rut, contact_name, phone, email, address, is_active").eq("business_id", business).order("legal_name");
const insert = (client, row) => client.from("suppliers").insert({ business_id: business, ...row }).select().single();

test("a supplier keeps a valid RUT in its written form, other text as typed, and blanks as nothing", async () => {
  const cases = [
    [{ legal_name: "  Distribuidora Sur  ", rut: "765432103", email: "ventas@sur.cl" }, { legal_name: "Distribuidora Sur", rut: "76.543.210-3" }],
    [{ legal_name: "Importadora Lima", rut: " RUC 20100070970 " }, { legal_name: "Importadora Lima", rut: "RUC 20100070970" }],
    [{ legal_name: "Huevos Campo", rut: "", contact_name: " ", phone: "", email: "" }, { legal_name: "Huevos Campo", rut: null }],
  ];
  for (const [row, expected] of cases) {
    const { data, error } = await insert(owner, row);
    assert.equal(error, null, row.legal_name);
    assert.equal(data.legal_name, expected.legal_name);
    assert.equal(data.rut, expected.rut, row.legal_name);
    assert.equal(data.is_active, true);
  }
  const plain = (await suppliers()).data.find((s) => s.legal_name === "Huevos Campo");
  assert.deepEqual(plain, { legal_name: "Huevos Campo", rut: null, contact_name: null, phone: null, email: null, address: null, is_active: true });

  for (const [row, why] of [
    [{ legal_name: " x " }, /al menos 2 caracteres/],
    [{ legal_name: "Sin correo", email: "ventas@" }, /correo/],
    [{ rut: "76.543.210-3" }, /legal_name/],
  ]) {
    const { error } = await insert(owner, row);
    assert.match(error?.message ?? "", why, JSON.stringify(row));
  }
});

test("a supplier is edited and retired by those who manage products; a cashier only reads", async () => {
  const { data: created } = await insert(owner, { legal_name: "Lácteos del Valle", rut: "12.345.678-5" });
  const edited = await owner
    .from("suppliers")
    .update({ legal_name: "Lácteos del Valle SpA", rut: "11111111-1", phone: " +56 9 1234 5678 ", email: "" })
    .eq("id", created.id)
    .select("legal_name, rut, phone, email")
    .single();
  assert.deepEqual(edited.data, { legal_name: "Lácteos del Valle SpA", rut: "11.111.111-1", phone: "+56 9 1234 5678", email: null });
  const badEdit = await owner.from("suppliers").update({ legal_name: "" }).eq("id", created.id);
  assert.notEqual(badEdit.error, null);

  const retired = await owner.from("suppliers").update({ is_active: false }).eq("id", created.id).select("is_active").single();
  assert.equal(retired.data.is_active, false);

  const seen = await cashier.from("suppliers").select("legal_name").eq("business_id", business).eq("legal_name", "Lácteos del Valle SpA");
  assert.equal(seen.data.length, 1);
  assert.equal((await insert(cashier, { legal_name: "De la caja" })).status, 403);
  assert.notEqual((await cashier.from("suppliers").update({ is_active: true }).eq("id", created.id)).error, null);
  assert.equal((await suppliers()).data.find((s) => s.legal_name === "Lácteos del Valle SpA").is_active, false);
  assert.equal((await owner.from("suppliers").delete().eq("id", created.id)).status, 403);
});
