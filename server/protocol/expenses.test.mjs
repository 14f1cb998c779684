// Expenses over the real protocol: the expense_categories table with its rules and rights, and one
// expense per operation id even when the same submission arrives twice at once.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, before, test } from "node:test";
import { signedIn, startServer } from "./harness.mjs";

let server, owner, cashier, viewer, business, branch;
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
  const { data } = await owner.from("branches").select("id").eq("business_id", business);
  branch = data[0].id;
});
after(async () => {
  if (process.env.DUMP_STDERR) console.error(server.stderr());
  await server.stop();
});

const addCategory = (client, name) =>
  client.from("expense_categories").insert({ business_id: business, name }).select("id, name, is_active").single();
const activeCategories = (client) =>
  client.from("expense_categories").select("id, name").eq("business_id", business).eq("is_active", true).order("name");

const expense = (category, extra = {}) => ({
  target_business_id: business,
  target_branch_id: branch,
  target_category_id: category,
  target_description: "Cuenta de luz",
  target_amount: 45990,
  target_expense_date: "2026-03-05",
  target_payment_method: "debit_card",
  target_supplier_id: null,
  target_notes: "",
  target_operation_id: randomUUID(),
  ...extra,
});
const listed = async (client, branchId = branch) => {
  const { data, error } = await client.rpc("list_expenses", {
    target_business_id: business,
    target_date_from: "2026-03-01",
    target_date_to: "2026-03-31",
    target_branch_id: branchId,
  });
  assert.equal(error, null);
  return data;
};

test("a category is stored trimmed, once per name to a Spanish reader, by whoever manages expenses", async () => {
  const { data: rent, error } = await addCategory(owner, "  Arriendo  ");
  assert.equal(error, null);
  assert.deepEqual({ name: rent.name, is_active: rent.is_active }, { name: "Arriendo", is_active: true });
  for (const same of ["ARRIENDO", "arriendó", " Arriendo"]) {
    const { error: refused } = await addCategory(owner, same);
    assert.match(refused?.message ?? "", /EXPENSE_CATEGORY_EXISTS/, same);
  }
  // ñ is a letter of its own, not an n with a mark.
  assert.equal((await addCategory(owner, "Diseno")).error, null);
  assert.equal((await addCategory(owner, "Diseño")).error, null);
  assert.match((await addCategory(owner, " x ")).error?.message ?? "", /al menos 2 caracteres/);

  assert.match((await addCategory(viewer, "Publicidad")).error?.message ?? "", /expenses\.manage/);
  assert.deepEqual((await activeCategories(viewer)).data.map((c) => c.name), ["Arriendo", "Diseno", "Diseño"]);
  // A cashier neither reads nor writes them.
  assert.equal((await activeCategories(cashier)).data?.length ?? 0, 0);
  assert.ok((await addCategory(cashier, "Publicidad")).error);
});

test("a retired category is no longer offered nor accepted, and its expenses stay listed", async () => {
  const { data: old } = await addCategory(owner, "Fletes");
  assert.equal((await owner.rpc("create_expense", expense(old.id, { target_description: "Flete de marzo" }))).error, null);
  const { error } = await owner.from("expense_categories").update({ is_active: false }).eq("id", old.id);
  assert.equal(error, null);
  assert.ok(!(await activeCategories(owner)).data.some((c) => c.id === old.id));
  assert.match((await owner.rpc("create_expense", expense(old.id))).error?.message ?? "", /INVALID_CATEGORY/);
  assert.ok((await listed(viewer)).some((e) => e.description === "Flete de marzo" && e.category_name === "Fletes"));
  // Reading is not recording.
  assert.match((await viewer.rpc("create_expense", expense(old.id))).error?.message ?? "", /expenses\.manage/);
});

test("the same submission sent twice at once records one expense and both get its answer", async () => {
  const { data: services } = await addCategory(owner, "Servicios básicos");
  const before = (await listed(owner)).length;
  const args = expense(services.id, { target_amount: 12345, target_description: "Agua potable" });
  const second = await signedIn(server, "duena@tienda.cl");
  const answers = await Promise.all([owner.rpc("create_expense", args), second.rpc("create_expense", args), owner.rpc("create_expense", args)]);
  for (const { error } of answers) assert.equal(error, null);
  assert.deepEqual(answers[1].data, answers[0].data);
  assert.deepEqual(answers[2].data, answers[0].data);
  const after = await listed(owner);
  assert.equal(after.length, before + 1);
  assert.equal(after.filter((e) => e.description === "Agua potable").length, 1);
  // Without a branch, every branch of the business is listed.
  assert.equal((await listed(owner, null)).length, after.length);
});
