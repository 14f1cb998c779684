// Where product pictures live: the data folder (the default) or the database (TENDALIA_TEST_PICTURES=db,
// run with two servers on PostgreSQL by scripts/test). Either way every server answers the same
// bytes, and a path is written once.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { randomUUID } from "node:crypto";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { PICTURES, signedIn, startServer } from "./harness.mjs";

let server, admins, business, productId;
before(async () => {
  server = await startServer();
  server.addUser("fotos@tienda.cl");
  business = server.addBusiness("Fotos del Sur", "fotos@tienda.cl");
  // One session per server when there are two: the clients take turns between them.
  admins = [await signedIn(server, "fotos@tienda.cl"), await signedIn(server, "fotos@tienda.cl")];
  const branch = (await admins[0].from("branches").select("id").eq("business_id", business).single()).data.id;
  const { data, error } = await admins[0].rpc("create_product", {
    target_business_id: business, target_category_id: null, target_internal_code: "F-1", target_barcode: "",
    target_name: "Queso de cabra", target_brand: "", target_description: "", target_purchase_price: 800,
    target_sale_price: 1200, target_minimum_stock: 0, target_unit_code: "unidad", target_branch_id: branch,
    target_initial_stock: 0,
  });
  assert.equal(error, null);
  productId = data;
});
after(async () => { await server.stop(); });

// Every byte value, several times over, so that no encoding on the way may lose or change one.
const bytes = (seed) => {
  const out = new Uint8Array(3 * 256 + 1 + seed);
  out.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00]);
  for (let i = 9; i < out.length; i++) out[i] = (i * 7 + seed) % 256;
  return out;
};
const publicRead = (url, path) => fetch(`${url}/storage/v1/object/public/product-images/${path}`);

test("a picture reads back byte for byte through every server, and from none once removed", async () => {
  const path = `${business}/${productId}/${randomUUID()}.png`;
  const sent = bytes(0);
  const { error } = await admins[0].storage.from("product-images").upload(path, new Blob([sent], { type: "image/png" }));
  assert.equal(error, null);
  for (const url of server.urls) {
    const read = await publicRead(url, path);
    assert.equal(read.status, 200, url);
    assert.equal(read.headers.get("content-type"), "image/png");
    assert.deepEqual(new Uint8Array(await read.arrayBuffer()), sent, url);
  }
  // The setting decides where the bytes are: a file in the data folder, or none at all.
  const files = [server.dir, join(server.dir, "server-0")].map((d) => join(d, "storage", "product-images", ...path.split("/")));
  assert.equal(files.some((f) => existsSync(f)), PICTURES === "folder", files.join(", "));

  const { data: removed } = await admins[admins.length - 1].storage.from("product-images").remove([path]);
  assert.equal(removed.length, 1);
  for (const url of server.urls) assert.equal((await publicRead(url, path)).status, 404, url);
});

test("uploads racing for one path, through different servers: one wins, its bytes stay", async () => {
  const path = `${business}/${productId}/${randomUUID()}.webp`;
  const tries = Array.from({ length: 6 }, (_, i) => bytes(i + 1));
  const results = await Promise.all(
    tries.map((b, i) => admins[i % 2].storage.from("product-images").upload(path, new Blob([b], { type: "image/webp" }))),
  );
  const won = results.flatMap((r, i) => (r.error === null ? [i] : []));
  assert.equal(won.length, 1, JSON.stringify(results.map((r) => r.error?.statusCode ?? "ok")));
  assert.ok(results.every((r, i) => i === won[0] || r.error.statusCode === "409"));
  for (const url of server.urls) {
    assert.deepEqual(new Uint8Array(await (await publicRead(url, path)).arrayBuffer()), tries[won[0]], url);
  }
});
