// Receipts sent to the customer through the official client: a sale's public address, its page and
// files, and the receipt by e-mail, for a shop with electronic documents (boleta and factura) and a
// shop without them. Run also on PostgreSQL with two servers sharing the database
// (TENDALIA_TEST_PG_URL, TENDALIA_TEST_SERVERS=2).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { randomBytes, randomUUID } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { signedIn, startServer } from "./harness.mjs";

const SCHEMAS = new URL("../src/tax/schemas/", import.meta.url).pathname;
let server, owner, outsider, shop, branch, product, customer, kiosk, kioskBranch, kioskProduct;

const ok = ({ data, error }) => {
  assert.equal(error, null, error?.message);
  return data;
};

function makeCertificate(dir) {
  const openssl = (...args) => execFileSync("openssl", args, { stdio: ["ignore", "ignore", "pipe"] });
  openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "365", "-subj", "/CN=Dueña de Prueba",
    "-keyout", join(dir, "key.pem"), "-out", join(dir, "cert.pem"));
  openssl("pkcs12", "-export", "-inkey", join(dir, "key.pem"), "-in", join(dir, "cert.pem"), "-passout",
    "pass:clave-p12", "-out", join(dir, "cert.p12"));
  return readFileSync(join(dir, "cert.p12")).toString("base64");
}

async function addProduct(businessId, branchId, name, price) {
  return ok(await owner.rpc("create_product", {
    target_business_id: businessId, target_category_id: null, target_internal_code: `P-${randomUUID().slice(0, 6)}`,
    target_barcode: "", target_name: name, target_brand: "", target_description: "", target_purchase_price: 500,
    target_sale_price: price, target_minimum_stock: 0, target_unit_code: "unidad", target_branch_id: branchId,
    target_initial_stock: 1000,
  }));
}

before(async () => {
  server = await startServer();
  server.addUser("duena@tienda.cl");
  server.addUser("ajena@otra.cl");
  shop = server.cli(["business", "add", "--trade-name", "Almacén Rosa", "--legal-name", "Almacén Rosa SpA",
    "--rut", "76.543.210-3", "--admin", "duena@tienda.cl"]);
  kiosk = server.cli(["business", "add", "--trade-name", "Kiosko Ñandú", "--legal-name", "Kiosko Ñandú Ltda",
    "--admin", "duena@tienda.cl"]);
  owner = await signedIn(server, "duena@tienda.cl");
  outsider = await signedIn(server, "ajena@otra.cl");
  branch = ok(await owner.from("branches").select("id").eq("business_id", shop).single()).id;
  kioskBranch = ok(await owner.from("branches").select("id").eq("business_id", kiosk).single()).id;
  product = await addProduct(shop, branch, "Té verde", 1000);
  kioskProduct = await addProduct(kiosk, kioskBranch, "Café con leche", 1500);
  ok(await owner.rpc("upload_tax_certificate", {
    target_business_id: shop, target_certificate_base64: makeCertificate(server.dir),
    target_password: "clave-p12", target_signer_rut: "12345678-5",
  }));
  for (const type of [39, 33]) {
    const caf = server.cli(["tax", "sandbox-caf", "--rut", "76543210-3", "--type", `${type}`, "--from", "1", "--to", "50"]);
    ok(await owner.rpc("upload_folio_authorization", { target_business_id: shop, target_caf_xml: caf }));
  }
  ok(await owner.rpc("update_tax_settings", {
    target_business_id: shop, target_giro: "Almacén", target_acteco: [471100], target_address: "Calle 1",
    target_comuna: "Santiago", target_resolution_number: 0, target_resolution_date: "2026-01-01",
    target_environment: "certification", target_enabled: true,
  }));
  customer = ok(await owner.rpc("save_customer", {
    target_business_id: shop, target_name: "Ferretería Sur SpA", target_rut: "77.777.777-7",
    target_phone: "+56 9 8765 4321", target_email: "compras@ferreteria.cl", target_address: "Av. Sur 100",
    target_giro: "Ferretería", target_comuna: "Temuco",
  })).id;
});
after(async () => {
  if (process.env.DUMP_STDERR) console.error(server.stderr());
  await server.stop();
});

const sell = async (businessId, branchId, productId, price, extra = {}) =>
  ok(await owner.rpc("create_sale_v2", {
    target_business_id: businessId, target_branch_id: branchId, target_items: [{ product_id: productId, quantity: 2 }],
    target_discount_amount: 0, target_payments: [{ method: "debit_card", amount: 2 * price, tendered: 0 }],
    target_notes: "", target_operation_id: randomUUID(), ...extra,
  }))[0];

// Runs one statement on the test's database, whichever engine it is.
function sqlOnDatabase(statement) {
  if (server.db.startsWith("sqlite:")) execFileSync("sqlite3", [server.db.slice("sqlite:".length), statement]);
  else execFileSync("psql", [server.db, "-q", "-c", statement]);
}

// The parts of a multipart message: headers and decoded bytes.
function partsOf(raw) {
  const boundary = raw.match(/boundary="([^"]+)"/)[1];
  return raw.split(`--${boundary}`).slice(1, -1).map((part) => {
    const [head, ...rest] = part.replace(/^\r\n/, "").split("\r\n\r\n");
    const body = rest.join("\r\n\r\n");
    const base64 = /Content-Transfer-Encoding: base64/i.test(head);
    return { head, bytes: base64 ? Buffer.from(body.replaceAll(/\s/g, ""), "base64") : Buffer.from(body, "utf8") };
  });
}

function pdfText(bytes, name) {
  const file = join(server.dir, name);
  writeFileSync(file, bytes);
  return execFileSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" });
}

test("a shared address shows the sale as on paper until it is revoked or runs out", async () => {
  const sale = await sell(shop, branch, product, 1000);
  const shared = ok(await owner.rpc("share_sale_receipt", { target_sale_id: sale.sale_id }));
  assert.match(shared.url, new RegExp(`^${server.url}/boleta/[A-Za-z0-9_-]{43}$`));
  assert.equal(ok(await owner.rpc("share_sale_receipt", { target_sale_id: sale.sale_id })).url, shared.url);

  const page = await fetch(shared.url);
  assert.equal(page.status, 200);
  const html = await page.text();
  assert.match(html, new RegExp(`<span id="folio">N° ${sale.document.folio}</span>`));
  assert.match(html, /<span id="total">\$2\.000<\/span>/);
  assert.match(html, /BOLETA ELECTRÓNICA/);
  assert.match(html, /<svg [^>]*aria-label="Timbre Electrónico SII"/);
  assert.match(html, /Descargar PDF/);
  assert.doesNotMatch(html, /<script/i);
  assert.equal(page.headers.get("referrer-policy"), "no-referrer");
  assert.match(page.headers.get("x-robots-tag"), /noindex/);
  assert.match(page.headers.get("content-security-policy"), /default-src 'none'/);
  assert.doesNotMatch(page.headers.get("content-security-policy"), /script-src/);

  const pdf = await fetch(`${shared.url}?formato=pdf`);
  assert.equal(pdf.headers.get("content-type"), "application/pdf");
  const text = pdfText(Buffer.from(await pdf.arrayBuffer()), "shared.pdf");
  assert.match(text, /Almacén Rosa/);
  assert.match(text, /BOLETA ELECTRÓNICA/);
  assert.match(text, new RegExp(`N° ${sale.document.folio}\\b`));
  assert.match(text, /\$2\.000/);
  execFileSync("pdffonts", [join(server.dir, "shared.pdf")]).toString().split("\n").slice(2).filter(Boolean)
    .forEach((line) => assert.match(line, /\byes\b/, `font not embedded: ${line}`));

  const gone = async (url) => {
    const answer = await fetch(url);
    assert.equal(answer.status, 404, url);
    assert.match(await answer.text(), /Este comprobante no está disponible\./);
  };
  await gone(`${server.url}/boleta/${randomBytes(32).toString("base64url")}`);
  await gone(`${server.url}/boleta/corto`);
  // Run out: the stored expiry moved into the past; sharing again makes a new address.
  sqlOnDatabase(`UPDATE receipt_addresses SET expires_at = '2020-01-01T00:00:00.000Z' WHERE sale_id = '${sale.sale_id}'`);
  await gone(shared.url);
  const renewed = ok(await owner.rpc("share_sale_receipt", { target_sale_id: sale.sale_id }));
  assert.notEqual(renewed.url, shared.url);
  assert.equal((await fetch(renewed.url)).status, 200);
  assert.deepEqual(ok(await owner.rpc("revoke_sale_receipt", { target_sale_id: sale.sale_id })), { revoked: true });
  await gone(renewed.url);
  await gone(`${renewed.url}?formato=pdf`);

  // Someone outside the business cannot share its sales, nor learn that they exist.
  const refused = await outsider.rpc("share_sale_receipt", { target_sale_id: sale.sale_id });
  assert.match(refused.error?.message ?? "", /^SALE_NOT_FOUND/);
});

test("the e-mail carries the PDF, and a factura's signed XML that the authority's schema accepts", async () => {
  const factura = await sell(shop, branch, product, 1000, { target_customer_id: customer, target_document_type: 33 });
  assert.equal(factura.document.document_type, 33);
  const shared = ok(await owner.rpc("share_sale_receipt", { target_sale_id: factura.sale_id }));
  assert.equal(shared.customer_email, "compras@ferreteria.cl");
  assert.equal(shared.customer_phone, "+56 9 8765 4321");
  const sent = ok(await owner.rpc("send_sale_receipt", { target_sale_id: factura.sale_id, target_email: " compras@ferreteria.cl " }));
  assert.equal(sent.url, shared.url);
  const kioskSale = await sell(kiosk, kioskBranch, kioskProduct, 1500);
  ok(await owner.rpc("send_sale_receipt", { target_sale_id: kioskSale.sale_id, target_email: "vecina@correo.cl" }));

  const mails = server.mail();
  const facturaMail = mails.find((m) => m.to === "compras@ferreteria.cl");
  assert.equal(facturaMail.subject, `Tu comprobante de Almacén Rosa: Factura electrónica N° ${factura.document.folio}`);
  const [body, pdf, xml] = partsOf(facturaMail.raw);
  assert.match(body.bytes.toString("utf8"), new RegExp(shared.url.replaceAll(/[.?]/g, "\\$&")));
  assert.match(pdf.head, /filename="factura-\d+\.pdf"/);
  const text = pdfText(pdf.bytes, "factura.pdf");
  assert.match(text, /Almacén Rosa/);
  assert.match(text, /FACTURA ELECTRÓNICA/);
  assert.match(text, new RegExp(`N° ${factura.document.folio}\\b`));
  assert.match(text, /Ferretería Sur SpA/);
  assert.match(xml.head, /filename="factura-\d+\.xml"/);
  const xmlFile = join(server.dir, "factura.xml");
  writeFileSync(xmlFile, xml.bytes);
  assert.match(xml.bytes.toString("latin1"), /encoding="ISO-8859-1"/);
  execFileSync("xmllint", ["--noout", "--schema", join(SCHEMAS, "DTE_v10.xsd"), xmlFile], { stdio: "pipe" });

  const kioskMail = mails.find((m) => m.to === "vecina@correo.cl");
  assert.equal(kioskMail.subject, `Tu comprobante de Kiosko Ñandú N° ${kioskSale.sale_number}`);
  const kioskParts = partsOf(kioskMail.raw);
  assert.equal(kioskParts.length, 2, "an internal receipt has no XML");
  const kioskText = pdfText(kioskParts[1].bytes, "kiosko.pdf");
  assert.match(kioskText, /Kiosko Ñandú/);
  assert.match(kioskText, /COMPROBANTE/);
  assert.match(kioskText, /Documento interno, no válido como boleta electrónica tributaria\./);

  for (const email of ["no-es-correo", "a@b", ""]) {
    const { error } = await owner.rpc("send_sale_receipt", { target_sale_id: kioskSale.sale_id, target_email: email });
    assert.match(error?.message ?? "", /^INVALID_EMAIL/, email);
  }
});

// Last: it leaves this client refused for the rest of the hour.
test("ten e-mails per sale in an hour, and a client guessing addresses is refused", async () => {
  const sale = await sell(kiosk, kioskBranch, kioskProduct, 1500);
  for (let i = 0; i < 10; i++) {
    ok(await owner.rpc("send_sale_receipt", { target_sale_id: sale.sale_id, target_email: `cliente${i}@correo.cl` }));
  }
  const { error } = await owner.rpc("send_sale_receipt", { target_sale_id: sale.sale_id, target_email: "otro@correo.cl" });
  assert.match(error?.message ?? "", /^RATE_LIMIT/);
  assert.equal(server.mail().filter((m) => /^cliente\d@correo\.cl$/.test(m.to)).length, 10);

  const real = ok(await owner.rpc("share_sale_receipt", { target_sale_id: sale.sale_id })).url;
  let misses = 0;
  for (;;) {
    const answer = await fetch(`${server.url}/boleta/${randomBytes(32).toString("base64url")}`);
    if (answer.status === 429) break;
    assert.equal(answer.status, 404);
    misses++;
    assert.ok(misses <= 200, "guessing is never refused");
  }
  assert.ok(misses >= 10, `refused after only ${misses} misses`);
  assert.equal((await fetch(real)).status, 429, "a guessing client is refused even a real address");
});
