// Electronic documents through the official client: set up with a certificate made by openssl and
// folio files from `tax sandbox-caf`, then eight tills selling at once. Run also on PostgreSQL with
// two servers sharing the database (TENDALIA_TEST_PG_URL, TENDALIA_TEST_SERVERS=2).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { signedIn, startServer } from "./harness.mjs";

const TILLS = 8;
const SCHEMAS = new URL("../src/tax/schemas/", import.meta.url).pathname;
let server, tills, business, branch, product, certificatePem;

// A self-signed certificate and its key in a PKCS#12 file, as a shop's would come.
function makeCertificate(dir) {
  const openssl = (...args) => execFileSync("openssl", args, { stdio: ["ignore", "ignore", "pipe"] });
  openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "365", "-subj", "/CN=Dueña de Prueba",
    "-keyout", join(dir, "key.pem"), "-out", join(dir, "cert.pem"));
  openssl("pkcs12", "-export", "-inkey", join(dir, "key.pem"), "-in", join(dir, "cert.pem"), "-passout",
    "pass:clave-p12", "-out", join(dir, "cert.p12"));
  certificatePem = join(dir, "cert.pem");
  return readFileSync(join(dir, "cert.p12")).toString("base64");
}

const ok = ({ data, error }) => {
  assert.equal(error, null, error?.message);
  return data;
};

before(async () => {
  server = await startServer();
  server.addUser("duena@tienda.cl");
  business = server.cli(["business", "add", "--trade-name", "Almacén Rosa", "--legal-name", "Almacén Rosa SpA",
    "--rut", "76.543.210-3", "--admin", "duena@tienda.cl"]);
  tills = await Promise.all(Array.from({ length: TILLS }, () => signedIn(server, "duena@tienda.cl")));
  const admin = tills[0];
  branch = ok(await admin.from("branches").select("id").eq("business_id", business).single()).id;
  product = ok(await admin.rpc("create_product", {
    target_business_id: business, target_category_id: null, target_internal_code: "T-1", target_barcode: "",
    target_name: "Té verde", target_brand: "", target_description: "", target_purchase_price: 500,
    target_sale_price: 1000, target_minimum_stock: 0, target_unit_code: "unidad", target_branch_id: branch,
    target_initial_stock: 1000,
  }));
  const certificate = ok(await admin.rpc("upload_tax_certificate", {
    target_business_id: business, target_certificate_base64: makeCertificate(server.dir),
    target_password: "clave-p12", target_signer_rut: "12345678-5",
  }));
  assert.equal(certificate.signer_rut, "12.345.678-5");
  for (const type of [39, 61]) {
    const caf = server.cli(["tax", "sandbox-caf", "--rut", "76543210-3", "--type", `${type}`, "--from", "1", "--to", "500"]);
    assert.deepEqual(ok(await admin.rpc("upload_folio_authorization", { target_business_id: business, target_caf_xml: caf })),
      { document_type: type, first_folio: 1, last_folio: 500 });
  }
  ok(await admin.rpc("update_tax_settings", {
    target_business_id: business, target_giro: "Almacén", target_acteco: [471100], target_address: "Calle 1",
    target_comuna: "Santiago", target_resolution_number: 0, target_resolution_date: "2026-01-01",
    target_environment: "certification", target_enabled: true,
  }));
});
after(async () => {
  if (process.env.DUMP_STDERR) console.error(server.stderr());
  await server.stop();
});

const sell = (client) =>
  client.rpc("create_sale_v2", {
    target_business_id: business, target_branch_id: branch, target_items: [{ product_id: product, quantity: 1 }],
    target_discount_amount: 0, target_payments: [{ method: "debit_card", amount: 1000, tendered: 0 }],
    target_notes: "", target_operation_id: randomUUID(),
  });

// The document as the authority receives it (ISO-8859-1), checked by tools that are not ours. A
// boleta's schema exists only inside its envelope: the server's tests check that one.
function checkIndependently(xml, name, type) {
  const file = join(server.dir, `${name}.xml`);
  writeFileSync(file, Buffer.from(xml, "latin1"));
  if (type !== 39) execFileSync("xmllint", ["--noout", "--schema", join(SCHEMAS, "DTE_v10.xsd"), file], { stdio: "pipe" });
  execFileSync("xmlsec1", ["--verify", "--pubkey-cert-pem", certificatePem, "--id-attr:ID", "Documento", file],
    { stdio: "pipe" });
}

test("eight tills at once take every boleta folio once, none skipped, each signed", async () => {
  assert.deepEqual(ok(await tills[1].rpc("get_tax_status", { target_business_id: business })),
    { enabled: true, environment: "certification", resolution_number: 0, resolution_date: "2026-01-01", rejected_count: 0 });
  const results = (await Promise.all(tills.map((client) => Promise.all([1, 2, 3, 4].map(() => sell(client)))))).flat();
  const sales = results.map(ok).map((rows) => rows[0]);
  const folios = sales.map((s) => s.document.folio).sort((a, b) => a - b);
  assert.deepEqual(folios, Array.from({ length: 4 * TILLS }, (_, i) => i + 1));
  for (const sale of sales.slice(0, 3)) {
    const [document] = ok(await tills[0].rpc("list_sale_documents", { target_business_id: business, target_sale_id: sale.sale_id }));
    assert.equal(document.document_type, 39);
    assert.equal(document.total, 1000);
    checkIndependently(document.document_xml, `boleta-${document.folio}`, 39);
  }
});

test("a cancelled sale's credit note references its boleta and verifies", async () => {
  const sale = ok(await sell(tills[2]))[0];
  ok(await tills[3].rpc("cancel_sale", {
    target_business_id: business, target_sale_id: sale.sale_id, target_reason: "Error de caja", target_operation_id: randomUUID(),
  }));
  const documents = ok(await tills[0].rpc("list_sale_documents", { target_business_id: business, target_sale_id: sale.sale_id }));
  assert.deepEqual(documents.map((d) => [d.document_type, d.reference_type, d.reference_folio]),
    [[39, null, null], [61, 39, sale.document.folio]]);
  checkIndependently(documents[1].document_xml, "nota-1", 61);
});

test("a folio file is checked against the authority the server trusts", async () => {
  const real = await startServer({ extraArgs: ["--tax-authority", "sii"] });
  try {
    real.addUser("otra@tienda.cl");
    const other = real.cli(["business", "add", "--trade-name", "Otra", "--legal-name", "Otra SpA", "--rut", "76543210-3",
      "--admin", "otra@tienda.cl"]);
    const client = await signedIn(real, "otra@tienda.cl");
    const caf = real.cli(["tax", "sandbox-caf", "--rut", "76543210-3", "--type", "39", "--from", "1", "--to", "10"]);
    const { error } = await client.rpc("upload_folio_authorization", { target_business_id: other, target_caf_xml: caf });
    assert.match(error?.message ?? "", /^INVALID_CAF/);
  } finally {
    await real.stop();
  }
});
