import { describe, expect, it } from "vitest";
import {
  actionLabel,
  auditCsv,
  fieldChanges,
  formatValue,
  roleLabel,
  subjectRoute,
} from "./rules.ts";

describe("audit words", () => {
  it("labels actions, roles and fields in Spanish, and leaves unknown codes as they came", () => {
    expect(actionLabel("sale.cancelled")).toBe("Venta anulada");
    expect(actionLabel("product.price_changed")).toBe("Cambio de precio");
    expect(actionLabel("something.new")).toBe("something.new");
    expect(roleLabel("cashier")).toBe("Vendedor o cajero");
    expect(roleLabel("")).toBe("Servidor");
  });

  it.each([
    ["sale_price", 1290, "$1.290"],
    ["difference_amount", -1000, "$-1.000"],
    ["price:Pan amasado", 900, "$900"],
    ["stock:Casa matriz", 7.5, "7.5"],
    ["status", "cancelled", "Anulada"],
    ["status", "on_hold", "on_hold"],
    ["is_active", false, "No"],
    ["address", null, "—"],
    ["role", "viewer", "Usuario de consulta"],
  ])("shows %s = %j as %s", (key, value, shown) => {
    expect(formatValue(key, value)).toBe(shown);
  });

  it("pairs every recorded field before → after", () => {
    expect(
      fieldChanges({ status: "completed" }, { status: "cancelled", refund_amount: 1000 }),
    ).toEqual([
      { key: "status", label: "Estado", before: "Completada", after: "Anulada" },
      { key: "refund_amount", label: "Reembolso", before: "—", after: "$1.000" },
    ]);
    expect(fieldChanges({}, { "stock:Sucursal Norte": 4 })[0]?.label).toBe(
      "Stock · Sucursal Norte",
    );
  });

  it("links subjects that have a screen", () => {
    expect(subjectRoute("sale", "abc")).toBe("/ventas/abc/comprobante");
    expect(subjectRoute("product", "p")).toBe("/productos");
    expect(subjectRoute("pending_sale", "x")).toBeNull();
  });
});

describe("audit CSV", () => {
  it("writes one quoted line per event with the formula rule applied to every cell", () => {
    const csv = auditCsv([
      {
        seq: 2,
        occurred_at: "2026-03-01T12:00:00.000Z",
        actor_name: '=cmd|"/c calc"',
        actor_role: "admin",
        action: "product.price_changed",
        subject_label: "Pan",
        before: { sale_price: 1000 },
        after: { sale_price: 1290 },
        reason: null,
        hash: "ab",
      },
    ]);
    const lines = csv.split("\r\n");
    expect(lines[0]).toBe(
      '\uFEFF"N°";"Fecha y hora";"Persona";"Rol";"Acción";"Asunto";"Antes";"Después";"Motivo";"Hash"',
    );
    expect(lines[1]).toContain(`"'=cmd|""/c calc"""`);
    expect(lines[1]).toContain(
      '"Cambio de precio";"Pan";"Precio de venta: $1.000";"Precio de venta: $1.290";""',
    );
    expect(lines).toHaveLength(2);
  });
});
