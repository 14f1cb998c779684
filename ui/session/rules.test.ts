import { describe, expect, it } from "vitest";
import { checkAnswer } from "../shared/backend.ts";
import { businessAccessRows } from "./answers.ts";
import { chooseBranch } from "./branches.tsx";
import {
  chooseCurrentBusiness,
  hasPermission,
  readBusinessAccess,
  saveBusinessAccess,
  type BusinessAccess,
} from "./businessAccess.ts";
import { newPasswordProblem, signInProblem } from "./signInRules.ts";

const shop = (id: string, codes: string[] = [], name = id): BusinessAccess => ({
  business_id: id,
  trade_name: name,
  permission_codes: codes,
});

describe("hasPermission", () => {
  const current = shop("b1", ["sales.read", "products.manage"]);
  it.each([
    ["sales.read", true],
    ["products.manage", true],
    ["Sales.read", false],
    ["SALES.READ", false],
    ["sales", false],
    ["sales.read ", false],
    ["sales.create", false],
  ])("%s → %s", (code, expected) => {
    expect(hasPermission(current, code)).toBe(expected);
  });

  it("is false for every code without a current business", () => {
    expect(hasPermission(null, "sales.read")).toBe(false);
  });
});

describe("current business after a reload", () => {
  const list = [shop("b1"), shop("b2"), shop("b3")];
  it.each([
    ["keeps the chosen business that is still listed", "b2", list, "b2"],
    ["falls back to the first when access was removed", "b9", list, "b1"],
    ["takes the first on the first load", null, list, "b1"],
    ["has none for an empty list", "b2", [], null],
  ] as const)("%s", (_case, previous, rows, expected) => {
    expect(chooseCurrentBusiness(previous, rows)).toBe(expected);
  });

  it("reads rows strictly and treats no answer as no businesses", () => {
    const decodeBusinessAccess = (value: unknown) => checkAnswer(businessAccessRows, value).data;
    expect(decodeBusinessAccess(null)).toEqual([]);
    expect(
      decodeBusinessAccess([
        {
          business_id: "b1",
          trade_name: "Almacén",
          role: "admin",
          role_name: "Administrador",
          permission_codes: ["sales.read"],
        },
      ]),
    ).toEqual([shop("b1", ["sales.read"], "Almacén")]);
    expect(decodeBusinessAccess([{ business_id: "b1", trade_name: "x" }])).toBeNull();
    expect(decodeBusinessAccess({ business_id: "b1" })).toBeNull();
  });

  it("keeps each person's list for a reload without a connection", () => {
    saveBusinessAccess("u1", [shop("b1", ["sales.create"])]);
    expect(readBusinessAccess("u1")).toEqual([shop("b1", ["sales.create"])]);
    expect(readBusinessAccess("u2")).toBeNull();
    // A hand-edited or older value is no list at all, never a business without permissions.
    window.localStorage.setItem("tendalia:business-access:u1", '[{"business_id":"b1"}]');
    expect(readBusinessAccess("u1")).toBeNull();
    window.localStorage.setItem("tendalia:business-access:u1", "{}");
    expect(readBusinessAccess("u1")).toBeNull();
  });
});

describe("branch choice", () => {
  it.each([
    ["keeps the chosen branch while active", "b2", ["b1", "b2"], "b2"],
    ["falls back to the first when it was deactivated", "b9", ["b1", "b2"], "b1"],
    ["takes the first on opening", null, ["b1", "b2"], "b1"],
    ["has none without active branches", "b1", [], null],
  ] as const)("%s", (_case, chosen, ids, expected) => {
    expect(
      chooseBranch(
        chosen,
        ids.map((id) => ({ id })),
      ),
    ).toBe(expected);
  });
});

describe("sign-in validation", () => {
  it.each([
    ["ana@negocio.cl", "12345678", null],
    ["ana@negocio.cl", "1234567", "La contraseña debe tener al menos 8 caracteres."],
    // Both wrong: only the e-mail problem is shown.
    ["ana", "123", "Ingresa un correo válido."],
    ["", "", "Ingresa un correo válido."],
    ["ana@negocio", "12345678", "Ingresa un correo válido."],
  ])("%j / %j → %s", (email, password, expected) => {
    expect(signInProblem(email, password)).toBe(expected);
  });

  it.each([
    ["123456789", "123456789", "Usa al menos 10 caracteres."],
    ["1234567890", "1234567891", "Las contraseñas no coinciden."],
    ["1234567890", "1234567890", null],
  ])("new password %j / %j → %s", (password, confirmation, expected) => {
    expect(newPasswordProblem(password, confirmation)).toBe(expected);
  });
});
