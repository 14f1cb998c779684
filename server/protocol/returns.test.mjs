// Returns counted in thousandths: fractions given back in several steps add up to exactly what
// was sold, and the money given back adds up to exactly what was paid.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, before, test } from "node:test";
import { signedIn, startServer } from "./harness.mjs";

let server, admin, business, branch, cheese;
before(async () => {
  server = await startServer();
  server.addUser("duena@tienda.cl");
  business = server.addBusiness("Quesería Ana", "duena@tienda.cl");
  admin = await signedIn(server, "duena@tienda.cl");
  branch = (await admin.from("branches").select("id").eq("business_id", business).single()).data.id;
  const { data, error } = await admin.rpc("create_product", {
    target_business_id: business, target_category_id: null, target_internal_code: "Q-1", target_barcode: "",
    target_name: "Queso por kilo", target_brand: "", target_description: "", target_purchase_price: 4000,
    target_sale_price: 7990, target_minimum_stock: 0, target_unit_code: "kg", target_branch_id: branch,
    target_initial_stock: 100,
  });
  assert.equal(error, null);
  cheese = data;
});
after(async () => server.stop());

// Cash to the nearest ten pesos: whole pesos, then endings 1 to 5 down and 6 to 9 up.
const roundCash = (pesos) => {
  const whole = Math.round(pesos);
  const ending = ((whole % 10) + 10) % 10;
  return ending <= 5 ? whole - ending : whole - ending + 10;
};

async function sale(quantity) {
  const total = roundCash(Math.round(7990 * quantity * 100) / 100);
  const { data, error } = await admin.rpc("create_sale_v2", {
    target_business_id: business, target_branch_id: branch, target_customer_id: null,
    target_items: [{ product_id: cheese, quantity }], target_discount_amount: 0,
    target_payments: [{ method: "cash", amount: total, tendered: Math.ceil(total) }], target_notes: "",
    target_operation_id: randomUUID(),
  });
  assert.equal(error, null);
  const { data: returnable } = await admin.rpc("get_returnable_sale", { target_business_id: business, target_sale_id: data[0].sale_id });
  // What the customer paid: the total and the cash rounding.
  return { id: data[0].sale_id, total: data[0].total + data[0].rounding, item: returnable.items[0].sale_item_id };
}
const giveBack = (s, quantity) =>
  admin.rpc("process_sale_return", {
    target_business_id: business, target_sale_id: s.id, target_items: [{ sale_item_id: s.item, quantity }],
    target_reason: "Cliente devuelve", target_operation_id: randomUUID(),
  });

test("fractions returned in steps reach exactly what was sold", async () => {
  const cases = [
    // sold, returned in steps, the refusal of the last step (none: the sale ends returned)
    [1, [0.9, 0.1], null],
    [1, [0.3, 0.3, 0.3, 0.1], null],
    [2.5, [0.7, 0.7, 1.1], null],
    [0.003, [0.001, 0.002], null],
    [1, [0.9, 0.2], /^RETURN_QUANTITY_EXCEEDED/],
    [1, [0.9, 0.0001], /^INVALID_INPUT/],
  ];
  for (const [sold, steps, refusal] of cases) {
    const name = `${sold} sold, ${steps.join(" + ")} back`;
    const s = await sale(sold);
    let refunded = 0;
    for (const [i, quantity] of steps.entries()) {
      const { data, error } = await giveBack(s, quantity);
      if (i === steps.length - 1 && refusal) {
        assert.match(error?.message ?? "", refusal, name);
        break;
      }
      assert.equal(error, null, name);
      refunded += Math.round(data[0].refund_amount * 100);
      assert.equal(data[0].status, i === steps.length - 1 ? "returned" : "partially_returned", name);
    }
    const { data: after } = await admin.rpc("get_returnable_sale", { target_business_id: business, target_sale_id: s.id });
    if (!refusal) {
      assert.equal(refunded, Math.round(s.total * 100), `${name}: refunds add up to the total`);
      assert.equal(after.items[0].quantity_returned, sold, name);
      assert.equal(after.status, "returned", name);
    } else {
      assert.equal(after.status, "partially_returned", name);
    }
  }
});
