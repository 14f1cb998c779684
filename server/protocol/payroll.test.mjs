// Payroll over the real protocol: employees with their RUT rule and rights, and settlements that
// are kept only when they add up, once per employee and month, once per operation id.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { readFileSync } from "node:fs";
import { after, before, test } from "node:test";
import { signedIn, startServer } from "./harness.mjs";

const vectors = JSON.parse(
  readFileSync(
    new URL("../../testdata/vectors/payroll.json", import.meta.url),
    "utf8",
  ),
);
const settlement = (name) => vectors.cases.find((c) => c.name === name);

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
  const { data } = await owner
    .from("branches")
    .select("id")
    .eq("business_id", business);
  branch = data[0].id;
});
after(async () => {
  if (process.env.DUMP_STDERR) console.error(server.stderr());
  await server.stop();
});

const employee = (extra = {}) => ({
  target_business_id: business,
  target_id: null,
  target_branch_id: branch,
  target_name: "Ana Pérez",
  target_rut: "12345678-5",
  target_position: "Vendedora",
  target_contract_type: "indefinite",
  target_afp: "PROVIDA",
  target_health_system: "FONASA",
  target_health_rate: 8.2,
  target_base_salary: 4500000,
  target_start_date: "2026-01-05",
  target_is_active: true,
  ...extra,
});
const employees = async (client) =>
  client.rpc("list_employees", {
    target_business_id: business,
    target_include_inactive: false,
  });
const liquidation = (employeeId, c, extra = {}) => ({
  target_business_id: business,
  target_employee_id: employeeId,
  target_period: "2026-08-01",
  target_parameters: c.snapshot,
  target_earnings: c.expected.earnings,
  target_deductions: c.expected.deductions,
  target_employer_contributions: c.expected.employer,
  target_totals: c.expected.totals,
  target_operation_id: randomUUID(),
  ...extra,
});
const liquidations = async (client) =>
  client.rpc("list_payroll_liquidations", {
    target_business_id: business,
    target_period: null,
  });

let ana;
test("an employee's RUT is one per business however it is written, and only payroll managers write", async () => {
  const { data, error } = await owner.rpc("save_employee", employee());
  assert.equal(error, null);
  ana = data.id;
  for (const same of ["12.345.678-5", "123456785", " 12345678-5 "]) {
    const { error: refused } = await owner.rpc(
      "save_employee",
      employee({ target_name: "Otra", target_rut: same }),
    );
    assert.match(refused?.message ?? "", /EMPLOYEE_RUT_EXISTS/, same);
  }
  const refusals = [
    [{ target_rut: "12345678-9" }, /INVALID_RUT/],
    [
      { target_rut: "11111111-1", target_health_rate: 6.99 },
      /INVALID_HEALTH_RATE/,
    ],
    [
      { target_rut: "11111111-1", target_health_rate: 7.255 },
      /INVALID_HEALTH_RATE/,
    ],
    [
      { target_rut: "11111111-1", target_base_salary: 500000.5 },
      /INVALID_AMOUNT/,
    ],
    [{ target_rut: "11111111-1", target_base_salary: -1 }, /INVALID_AMOUNT/],
    [{ target_rut: "11111111-1", target_branch_id: randomUUID() }, /BRANCH/],
    [{ target_rut: "11111111-1", target_branch_id: null }, /INVALID_BRANCH/],
    [{ target_rut: "11111111-1", target_afp: "OTRA" }, /AFP/],
    [
      { target_rut: "11111111-1", target_start_date: "2026-02-30" },
      /INVALID_DATE/,
    ],
  ];
  for (const [change, word] of refusals) {
    const { error: refused } = await owner.rpc(
      "save_employee",
      employee(change),
    );
    assert.match(refused?.message ?? "", word, JSON.stringify(change));
  }
  // Editing keeps the RUT of its own record; the position may be left blank.
  const { error: edited } = await owner.rpc(
    "save_employee",
    employee({
      target_id: ana,
      target_rut: "12.345.678-5",
      target_position: "  ",
      target_health_rate: 7.25,
    }),
  );
  assert.equal(edited, null);
  const { data: rows } = await viewer.rpc("list_employees", {
    target_business_id: business,
  });
  assert.deepEqual(rows, [
    {
      id: ana,
      branch_id: branch,
      name: "Ana Pérez",
      rut: "12.345.678-5",
      position: null,
      contract_type: "indefinite",
      afp: "PROVIDA",
      health_system: "FONASA",
      health_rate: 7.25,
      base_salary: 4500000,
      start_date: "2026-01-05",
      is_active: true,
    },
  ]);
  assert.match(
    (await viewer.rpc("save_employee", employee({ target_rut: "11111111-1" })))
      .error?.message ?? "",
    /payroll\.manage/,
  );
  // Salaries are not a cashier's business, nor reachable as a table.
  assert.ok((await employees(cashier)).error);
  assert.ok((await cashier.from("employees").select("*")).error);
  assert.ok((await owner.from("payroll_liquidations").select("*")).error);
});

test("a settlement is kept once per employee and month, and only when it adds up", async () => {
  const c = settlement("upper-bracket-pension-capped");
  const first = liquidation(ana, c);
  const { data: saved, error } = await owner.rpc(
    "save_payroll_liquidation",
    first,
  );
  assert.equal(error, null);
  // The same submission twice is one settlement and the first answer.
  assert.deepEqual(
    (await owner.rpc("save_payroll_liquidation", first)).data,
    saved,
  );

  const { data: rows } = await viewer.rpc("list_payroll_liquidations", {
    target_business_id: business,
    target_period: null,
  });
  assert.equal(rows.length, 1);
  assert.deepEqual(
    { ...rows[0], document: undefined },
    {
      id: saved.id,
      period: "2026-08-01",
      employee_id: ana,
      employee_name: "Ana Pérez",
      employee_rut: "12.345.678-5",
      gross_pay: 5019115,
      total_deductions: 1006751,
      net_pay: 4012364,
      document: undefined,
    },
  );
  assert.deepEqual(rows[0].document, {
    earnings: c.expected.earnings,
    deductions: c.expected.deductions,
    employer_contributions: c.expected.employer,
    totals: c.expected.totals,
  });

  // Saving the month again is refused unless the caller says to replace it; the replaced one
  // stays in the employee's history. Another month is a settlement of its own.
  const d = settlement("half-month-no-gratification");
  assert.match(
    (await owner.rpc("save_payroll_liquidation", liquidation(ana, d))).error
      ?.message ?? "",
    /^LIQUIDATION_EXISTS/,
  );
  assert.equal((await liquidations(owner)).data[0].net_pay, 4012364);
  assert.equal(
    (
      await owner.rpc(
        "save_payroll_liquidation",
        liquidation(ana, d, { target_replace: true }),
      )
    ).error,
    null,
  );
  const september = liquidation(ana, d, {
    target_period: "2026-09-01",
    target_parameters: { ...d.snapshot, period: "2026-09" },
  });
  assert.equal(
    (await owner.rpc("save_payroll_liquidation", september)).error,
    null,
  );
  const { data: after } = await liquidations(owner);
  assert.deepEqual(
    after.map((r) => [r.period, r.net_pay, r.id === saved.id]),
    [
      ["2026-09-01", 275820, false],
      ["2026-08-01", 275820, true],
    ],
  );
  const { data: history, error: historyError } = await viewer.rpc(
    "list_employee_liquidations",
    { target_business_id: business, target_employee_id: ana },
  );
  assert.equal(historyError, null);
  assert.deepEqual(
    history.map((r) => [r.period, r.net_pay, r.replaced_at === null]),
    [
      ["2026-09-01", 275820, true],
      ["2026-08-01", 275820, true],
      ["2026-08-01", 4012364, false],
    ],
  );
  assert.deepEqual(history[2].document.totals, c.expected.totals);
  assert.ok(history[2].replaced_at >= history[2].saved_at);
  assert.ok(
    (
      await cashier.rpc("list_employee_liquidations", {
        target_business_id: business,
        target_employee_id: ana,
      })
    ).error,
  );
  const { data: onlyAugust } = await owner.rpc("list_payroll_liquidations", {
    target_business_id: business,
    target_period: "2026-08-01",
  });
  assert.deepEqual(
    onlyAugust.map((r) => r.period),
    ["2026-08-01"],
  );
});

test("a settlement that does not add up, or is not the caller's to save, is refused", async () => {
  const c = settlement("minimum-wage-uno");
  const refusals = [
    [
      {
        target_totals: {
          ...c.expected.totals,
          net_pay: c.expected.totals.net_pay + 1,
        },
      },
      /PAYROLL_TOTALS_MISMATCH/,
    ],
    [
      { target_deductions: { ...c.expected.deductions, tax: 1 } },
      /PAYROLL_TOTALS_MISMATCH/,
    ],
    [
      { target_earnings: { ...c.expected.earnings, bonuses: 0.5 } },
      /INVALID_PAYROLL_AMOUNTS/,
    ],
    [
      {
        target_employer_contributions: {
          pension: 1,
          unemployment: 1,
          total: 2,
        },
      },
      /INVALID_PAYROLL_AMOUNTS/,
    ],
    [
      { target_parameters: { ...c.snapshot, version: "Chile 2025-01" } },
      /INVALID_PAYROLL_PARAMETERS/,
    ],
    [
      { target_parameters: { ...c.snapshot, period: "2026-07" } },
      /INVALID_PAYROLL_PARAMETERS/,
    ],
    [{ target_period: "2026-08-15" }, /INVALID_PERIOD/],
    [{ target_employee_id: randomUUID() }, /EMPLOYEE_NOT_FOUND/],
  ];
  for (const [change, word] of refusals) {
    const { error } = await owner.rpc(
      "save_payroll_liquidation",
      liquidation(ana, c, change),
    );
    assert.match(error?.message ?? "", word, JSON.stringify(change));
  }
  assert.match(
    (await viewer.rpc("save_payroll_liquidation", liquidation(ana, c))).error
      ?.message ?? "",
    /payroll\.manage/,
  );
  assert.ok(
    (await cashier.rpc("save_payroll_liquidation", liquidation(ana, c))).error,
  );
  assert.ok((await liquidations(cashier)).error);
  // None of them changed what was saved.
  assert.deepEqual(
    (await liquidations(owner)).data.map((r) => r.net_pay),
    [275820, 275820],
  );
});
