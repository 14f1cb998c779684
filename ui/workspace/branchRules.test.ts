import { describe, expect, it } from "vitest";
import {
  branchRecord,
  branchSaveText,
  draftOf,
  joinPhrases,
  openWorkPhrases,
} from "./branchRules.ts";

const refused = (message: string) => ({ message, status: 400 });

describe("branch dialog", () => {
  it("writes trimmed texts and an empty address or phone as none", () => {
    expect(
      branchRecord({
        name: "  Bodega Sur ",
        address: "   ",
        phone: " +56 9 1234 5678 ",
        isActive: false,
      }),
    ).toEqual({ name: "Bodega Sur", address: null, phone: "+56 9 1234 5678", is_active: false });
  });

  it("opens empty and active for a new branch, and with the branch's values to edit", () => {
    expect(draftOf(null)).toEqual({ name: "", address: "", phone: "", isActive: true });
    expect(draftOf({ name: "Centro", address: null, phone: "22 345", is_active: false })).toEqual({
      name: "Centro",
      address: "",
      phone: "22 345",
      isActive: false,
    });
  });

  it.each([
    ["BRANCH_NAME_EXISTS: ya existe", true, "Ya existe una sucursal con ese nombre."],
    [
      "LAST_ACTIVE_BRANCH: el negocio",
      false,
      "El negocio debe conservar al menos una sucursal activa.",
    ],
    ["permission denied", true, "No fue posible crear la sucursal."],
    ["permission denied", false, "No fue posible guardar la sucursal."],
  ])("words %s (creating: %s)", (message, creating, text) => {
    expect(branchSaveText(refused(message), creating)).toBe(text);
  });
});

describe("closing a branch", () => {
  it.each([
    [{ open_cash_session: false, open_purchase_orders: 0, stocked_products: 0 }, ""],
    [{ open_cash_session: true, open_purchase_orders: 0, stocked_products: 0 }, "la caja abierta"],
    [
      { open_cash_session: false, open_purchase_orders: 1, stocked_products: 1 },
      "1 orden de compra pendiente y stock de 1 producto",
    ],
    [
      { open_cash_session: true, open_purchase_orders: 2, stocked_products: 14 },
      "la caja abierta, 2 órdenes de compra pendientes y stock de 14 productos",
    ],
  ])("names what is open: %o", (work, text) => {
    expect(joinPhrases(openWorkPhrases(work))).toBe(text);
  });
});
