// Names read and repeat as a Spanish reader sees them: capitals and accents beside their letters,
// ñ its own letter between n and o, and a category name repeats in no case or accent.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { signedIn, startServer } from "./harness.mjs";

let server, admin, business, branch;
before(async () => {
  server = await startServer();
  server.addUser("duena@tienda.cl");
  business = server.addBusiness("Almacén Ñuñoa", "duena@tienda.cl");
  admin = await signedIn(server, "duena@tienda.cl");
  branch = (await admin.from("branches").select("id").eq("business_id", business).single()).data.id;
});
after(async () => { if (process.env.DUMP_STDERR) console.error(server.stderr()); await server.stop(); });

// Each name after the one before; byte order would put capitals first and "Árbol", "ñ" after "z".
const spanishOrder = ["abeja", "Agua mineral", "agua tónica", "Árbol de pascua", "cebolla", "choclo", "coco", "nuez", "Núñez", "ñoquis", "Ñoquis frescos", "oca", "zapallo"];

test("a category name differing only in case or accents is refused as a duplicate", async () => {
  const insert = (name) => admin.from("categories").insert({ business_id: business, name });
  assert.equal((await insert("Lácteos")).error, null);
  for (const name of ["LÁCTEOS", "lacteos", "Lácteos"]) {
    const { error, status } = await insert(name);
    assert.equal(status, 409, name);
    assert.equal(error.code, "23505", name);
    assert.match(error.message, /duplicate/, name);
  }
  // ñ is a letter, not an accented n.
  assert.equal((await insert("Ñoquis")).error, null);
  assert.equal((await insert("Noquis")).error, null);
  assert.equal((await insert("bebidas")).error, null);
  assert.equal((await insert("Árboles")).error, null);
});

test("categories read in Spanish order", async () => {
  const { data, error } = await admin.from("categories").select("name").eq("business_id", business).order("name", { ascending: true });
  assert.equal(error, null);
  assert.deepEqual(data.map((c) => c.name), ["Árboles", "bebidas", "Lácteos", "Noquis", "Ñoquis"]);
});

test("products list in Spanish order", async () => {
  const shuffled = [...spanishOrder].reverse();
  shuffled.push(shuffled.shift());
  let code = 0;
  for (const name of shuffled) {
    const { error } = await admin.rpc("create_product", {
      target_business_id: business,
      target_category_id: null,
      target_internal_code: `C-${++code}`,
      target_barcode: "",
      target_name: name,
      target_brand: "",
      target_description: "",
      target_purchase_price: 100,
      target_sale_price: 150,
      target_minimum_stock: 0,
      target_unit_code: "unidad",
      target_branch_id: branch,
      target_initial_stock: 0,
    });
    assert.equal(error, null, name);
  }
  const { data, error } = await admin.rpc("list_products", { target_business_id: business });
  assert.equal(error, null);
  assert.deepEqual(data.map((p) => p.name), spanishOrder);
});
