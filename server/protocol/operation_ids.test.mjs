// An operation id stands for one change: any other procedure presenting it (the storefront's
// anonymous visitors included) is refused with OPERATION_ID_IN_USE, changes nothing and learns
// nothing of the first answer; ids are compared without regard to letter case and the nil id is
// refused. Run also on PostgreSQL with two servers sharing the database (TENDALIA_TEST_PG_URL,
// TENDALIA_TEST_SERVERS=2): clients alternate between the servers.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { after, before, test } from "node:test";
import { signedIn, startServer } from "./harness.mjs";

const NIL = "00000000-0000-0000-0000-000000000000";
let server, owner, visitor, business, branch, other, slug, bread, supplier, category, session;
before(async () => {
  server = await startServer();
  server.addUser("duena@tienda.cl");
  business = server.addBusiness("Almacén Rosa", "duena@tienda.cl");
  owner = await signedIn(server, "duena@tienda.cl");
  visitor = server.client();
  branch = (await owner.from("branches").select("id").eq("business_id", business).single()).data.id;
  other = (await owner.from("branches").insert({ business_id: business, name: "Bodega" }).select("id").single()).data.id;
  slug = (await owner.from("businesses").select("public_store_slug").eq("id", business).single()).data.public_store_slug;
  bread = await call("create_product", {
    target_category_id: null, target_internal_code: "P-1", target_barcode: "", target_name: "Pan amasado",
    target_brand: "", target_description: "", target_purchase_price: 1000, target_sale_price: 2000,
    target_minimum_stock: 0, target_unit_code: "unidad", target_branch_id: branch, target_initial_stock: 100,
  });
  supplier = (await owner.from("suppliers").insert({ business_id: business, legal_name: "Molino Sur", is_active: true }).select("id").single()).data.id;
  category = (await owner.from("expense_categories").insert({ business_id: business, name: "Luz" }).select("id").single()).data.id;
  await call("open_cash_session", { target_branch_id: branch, target_opening_amount: 10000 });
  session = (await call("get_current_cash_session", { target_branch_id: branch }))[0].id;
});
after(async () => server.stop());

async function call(name, args, client = owner) {
  const { data, error } = await client.rpc(name, { target_business_id: business, ...args });
  assert.equal(error, null, `${name}: ${error?.message}`);
  return data;
}

const sale = (operation) => ["create_sale_v2", {
  target_branch_id: branch, target_customer_id: null, target_items: [{ product_id: bread, quantity: 1 }],
  target_discount_amount: 0, target_payments: [{ method: "cash", amount: 2000, tendered: 5000 }], target_notes: "",
  target_operation_id: operation,
}];
const expense = (operation) => ["create_expense", {
  target_branch_id: branch, target_category_id: category, target_description: "Cuenta de luz", target_amount: 45990,
  target_expense_date: "2026-03-05", target_payment_method: "debit_card", target_supplier_id: null, target_notes: "",
  target_operation_id: operation,
}];
const transfer = (operation) => ["transfer_stock", {
  target_product_id: bread, target_from_branch_id: branch, target_to_branch_id: other, target_quantity: 1,
  target_notes: "", target_operation_id: operation,
}];

// Everything the procedures below could change, read back to show that a refusal changed nothing.
async function everything() {
  const stock = async (b) => (await call("list_inventory", { target_branch_id: b })).find((r) => r.product_id === bread).quantity;
  return {
    stock: [await stock(branch), await stock(other)],
    movements: await call("list_inventory_movements", { target_product_id: bread, target_branch_id: null }),
    sales: (await call("list_sales", { target_branch_id: branch })).map((s) => [s.id, s.status]),
    expenses: (await call("list_expenses", { target_branch_id: null, target_date_from: "2000-01-01", target_date_to: "2100-01-01" })).length,
    cash: (await call("get_current_cash_session", { target_branch_id: branch }))[0],
    orders: (await call("list_purchase_orders", {})).map((o) => [o.id, o.status]),
    customers: (await call("list_customers", { target_include_inactive: true })).length,
    online: (await call("list_online_orders", {})).length,
  };
}

test("an id one procedure recorded is refused by every other, anonymous callers included, and changes nothing", async () => {
  const donors = { sale: randomUUID(), expense: randomUUID(), transfer: randomUUID() };
  const answers = {
    sale: await call(...sale(donors.sale)),
    expense: await call(...expense(donors.expense)),
    transfer: await call(...transfer(donors.transfer)),
  };
  // What the refused calls aim at: a sale to cancel or return from, an order to receive.
  const target = (await call(...sale(randomUUID())))[0].sale_id;
  const line = (await call("get_returnable_sale", { target_sale_id: target })).items[0].sale_item_id;
  const order = (await call("create_purchase_order", {
    target_branch_id: branch, target_supplier_id: supplier, target_items: [{ product_id: bread, quantity: 5, unit_cost: 900 }],
    target_order_date: "2026-03-02", target_expected_date: null, target_additional_costs: 0, target_notes: "",
  }))[0].order_id;
  const item = (await call("get_purchase_order_items", { target_order_id: order }))[0].id;
  const before = await everything();

  const calls = {
    create_sale_v2: (id) => sale(id),
    create_expense: (id) => expense(id),
    transfer_stock: (id) => transfer(id),
    adjust_inventory: (id) => ["adjust_inventory", {
      target_branch_id: branch, target_product_id: bread, target_delta: 3, target_type: "manual_in", target_reason: "Conteo",
      target_operation_id: id, target_unit_cost: null,
    }],
    process_sale_return: (id) => ["process_sale_return", {
      target_sale_id: target, target_items: [{ sale_item_id: line, quantity: 1 }], target_reason: "Vencido", target_operation_id: id,
    }],
    cancel_sale: (id) => ["cancel_sale", { target_sale_id: target, target_reason: "Error", target_operation_id: id }],
    register_cash_movement: (id) => ["register_cash_movement", {
      target_session_id: session, target_type: "income", target_amount: 5000, target_reason: "Sencillo", target_operation_id: id,
    }],
    receive_purchase_order: (id) => ["receive_purchase_order", {
      target_order_id: order, target_items: [{ item_id: item, quantity: 5 }], target_operation_id: id,
    }],
    create_purchase_order: (id) => ["create_purchase_order", {
      target_branch_id: branch, target_supplier_id: supplier, target_items: [{ product_id: bread, quantity: 1, unit_cost: 900 }],
      target_order_date: "2026-03-02", target_expected_date: null, target_additional_costs: 0, target_notes: "", target_operation_id: id,
    }],
    save_customer: (id) => ["save_customer", { target_id: null, target_name: "Rosa Díaz", target_operation_id: id }],
  };
  const publicOrder = (id) => visitor.rpc("create_public_order", {
    target_slug: slug, target_request_id: id, target_customer_name: "Ana Pérez", target_customer_phone: "+56 9 1234 5678",
    target_customer_email: "", target_delivery_address: "", target_notes: "", target_items: [{ productId: bread, quantity: 1 }],
  });

  const donorProcedure = { sale: "create_sale_v2", expense: "create_expense", transfer: "transfer_stock" };
  for (const [donor, id] of Object.entries(donors)) {
    // What the first answer holds (a sale's id and number, a transfer's movements) never comes back.
    const secrets = Object.values(answers[donor][0] ?? answers[donor]).map(String).filter((value) => value.length > 6);
    // The same id in capitals is the same id.
    for (const presented of [id, id.toUpperCase()]) {
      const attempts = Object.entries(calls)
        .filter(([name]) => name !== donorProcedure[donor])
        .map(([name, make]) => {
          const [procedure, args] = make(presented);
          return [name, owner.rpc(procedure, { target_business_id: business, ...args })];
        });
      attempts.push(["create_public_order (anonymous)", publicOrder(presented)]);
      for (const [name, attempt] of attempts) {
        const { data, error } = await attempt;
        assert.equal(data, null, `${name} with the ${donor}'s id`);
        assert.match(error?.message ?? "", /^OPERATION_ID_IN_USE/, `${name} with the ${donor}'s id`);
        for (const secret of secrets) assert.ok(!JSON.stringify(error).includes(secret), `${name} leaked ${secret}`);
      }
    }
  }
  assert.deepEqual(await everything(), before);

  // Its own procedure, in capitals, answers the first answer again and records nothing new.
  assert.deepEqual(await call(...sale(donors.sale.toUpperCase())), answers.sale);
  assert.deepEqual(await call(...transfer(donors.transfer.toUpperCase())), answers.transfer);
  assert.deepEqual(await everything(), before);
});

test("the nil id is refused, on the shop's side and the storefront's", async () => {
  const before = await everything();
  for (const make of [sale, expense, transfer]) {
    const [name, args] = make(NIL);
    const { error } = await owner.rpc(name, { target_business_id: business, ...args });
    assert.match(error?.message ?? "", /^INVALID_INPUT/, name);
  }
  const { error } = await visitor.rpc("create_public_order", {
    target_slug: slug, target_request_id: NIL, target_customer_name: "Ana Pérez", target_customer_phone: "+56 9 1234 5678",
    target_customer_email: "", target_delivery_address: "", target_notes: "", target_items: [{ productId: bread, quantity: 1 }],
  });
  assert.match(error?.message ?? "", /^INVALID_INPUT/);
  assert.deepEqual(await everything(), before);
});

test("a purchase order, a reception and a customer retried with their id take effect once", async () => {
  const id = randomUUID();
  const create = () => call("create_purchase_order", {
    target_branch_id: branch, target_supplier_id: supplier, target_items: [{ product_id: bread, quantity: 4, unit_cost: 800 }],
    target_order_date: "2026-03-03", target_expected_date: null, target_additional_costs: 0, target_notes: "", target_operation_id: id,
  });
  const [first, again] = await Promise.all([create(), create()]);
  assert.deepEqual(again, first);
  const orders = await call("list_purchase_orders", {});
  assert.equal(orders.filter((o) => o.id === first[0].order_id).length, 1);
  assert.equal(orders.length, new Set(orders.map((o) => o.order_number)).size);

  const item = (await call("get_purchase_order_items", { target_order_id: first[0].order_id }))[0].id;
  const stock = async () => (await call("list_inventory", { target_branch_id: branch })).find((r) => r.product_id === bread).quantity;
  const held = await stock();
  const reception = randomUUID();
  const receive = () => call("receive_purchase_order", {
    target_order_id: first[0].order_id, target_items: [{ item_id: item, quantity: 3 }], target_operation_id: reception.toUpperCase(),
  });
  await receive();
  await receive();
  assert.equal(await stock(), held + 3);
  assert.equal((await call("get_purchase_order_items", { target_order_id: first[0].order_id }))[0].quantity_received, 3);

  const customers = (await call("list_customers", { target_include_inactive: true })).length;
  const saving = randomUUID();
  const save = () => call("save_customer", { target_id: null, target_name: "Marta Soto", target_operation_id: saving });
  const [one, two] = await Promise.all([save(), save()]);
  assert.deepEqual(two, one);
  assert.equal((await call("list_customers", { target_include_inactive: true })).length, customers + 1);
});
