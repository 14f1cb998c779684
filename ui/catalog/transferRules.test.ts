import { describe, expect, it } from "vitest";
import { movementLabel } from "./inventoryRules.ts";
import { transferDestinations, transferFailureText } from "./transferRules.ts";

describe("stock transfers", () => {
  it("offers every other active branch as destination, never the origin", () => {
    const branches = [
      { id: "b", name: "Bodega" },
      { id: "c", name: "Casa matriz" },
      { id: "l", name: "Local Ñuñoa" },
    ];
    expect(transferDestinations(branches, "c").map((b) => b.name)).toEqual([
      "Bodega",
      "Local Ñuñoa",
    ]);
    expect(transferDestinations([{ id: "c" }], "c")).toEqual([]);
  });

  it.each([
    [
      "INSUFFICIENT_STOCK: el stock",
      "La sucursal de origen no tiene stock suficiente para el traspaso.",
    ],
    ["SAME_BRANCH: el origen", "Elige una sucursal de destino distinta del origen."],
    ["INVALID_BRANCH: la sucursal no está activa.", "Una de las sucursales ya no está activa."],
    ["Failed to fetch", "No fue posible registrar el traspaso."],
  ])("words %s", (message, text) => {
    expect(transferFailureText({ message, status: 400 })).toBe(text);
  });

  it("names both sides of a transfer in the histories", () => {
    expect(movementLabel("transfer_out")).toBe("Traspaso enviado");
    expect(movementLabel("transfer_in")).toBe("Traspaso recibido");
  });
});
