// How the shop's scales print their labels: a business setting the administrator saves and every
// member's counter reads. Driven with the official client.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { signedIn, startServer } from "./harness.mjs";

let server;
before(async () => {
  server = await startServer();
});
after(() => server.stop());

describe("scale label settings", () => {
  let business, admin, cashier;
  before(async () => {
    server.addUser("duena@carniceria.cl");
    server.addUser("caja@carniceria.cl");
    business = server.addBusiness("Carnicería Don Lucho", "duena@carniceria.cl");
    server.addMember(business, "caja@carniceria.cl", "cashier");
    admin = await signedIn(server, "duena@carniceria.cl");
    cashier = await signedIn(server, "caja@carniceria.cl");
  });

  const settings = (overrides = {}) => ({
    target_business_id: business,
    target_trade_name: "Carnicería Don Lucho",
    target_legal_name: "Lucho SpA",
    target_rut: "",
    target_address: "",
    target_phone: "",
    target_email: "",
    target_vat_rate: 19,
    target_prices_include_vat: true,
    target_allow_negative_stock: false,
    target_receipt_footer: "",
    target_receipt_show_rut: true,
    target_receipt_show_address: true,
    ...overrides,
  });
  const read = async (client) =>
    (await client.rpc("get_business_settings", { target_business_id: business }).single()).data;
  const scale = (s) => [s.scale_label_prefixes, s.scale_label_code_length, s.scale_label_value];

  test("none at first; saved once each in order; kept by a save that does not send them", async () => {
    assert.deepEqual(scale(await read(cashier)), [[], 5, "weight"]);

    const saved = await admin.rpc(
      "update_business_settings",
      settings({ target_scale_label_prefixes: ["23", "20", "23"], target_scale_label_code_length: 6, target_scale_label_value: "price" }),
    );
    assert.equal(saved.error, null);
    assert.deepEqual(scale(saved.data), [["20", "23"], 6, "price"]);
    // The counter reads them as any member of the business.
    assert.deepEqual(scale(await read(cashier)), [["20", "23"], 6, "price"]);

    // A caller that knows nothing of scales leaves them as they are.
    assert.equal((await admin.rpc("update_business_settings", settings({ target_vat_rate: 19.5 }))).error, null);
    const after = await read(admin);
    assert.equal(after.vat_rate, 19.5);
    assert.deepEqual(scale(after), [["20", "23"], 6, "price"]);

    // Turning the scales off is a list of none.
    await admin.rpc("update_business_settings", settings({ target_scale_label_prefixes: [] }));
    assert.deepEqual(scale(await read(cashier)), [[], 6, "price"]);
  });

  test("refuses what no scale prints, and callers without settings.manage", async () => {
    await admin.rpc(
      "update_business_settings",
      settings({ target_scale_label_prefixes: ["21"], target_scale_label_code_length: 5, target_scale_label_value: "weight" }),
    );
    for (const bad of [
      { target_scale_label_prefixes: ["19"] },
      { target_scale_label_prefixes: ["2"] },
      { target_scale_label_prefixes: ["20", 21] },
      { target_scale_label_prefixes: "20" },
      { target_scale_label_code_length: 2 },
      { target_scale_label_code_length: 8 },
      { target_scale_label_code_length: 5.5 },
      { target_scale_label_value: "units" },
    ]) {
      const { error } = await admin.rpc("update_business_settings", settings(bad));
      assert.match(error?.message ?? "", /INVALID_INPUT|debe ser/, JSON.stringify(bad));
    }
    const refused = await cashier.rpc("update_business_settings", settings({ target_scale_label_prefixes: ["29"] }));
    assert.equal(refused.error.code, "42501");
    assert.deepEqual(scale(await read(admin)), [["21"], 5, "weight"]);
  });
});
