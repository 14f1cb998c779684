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
