import { describe, expect, it } from "vitest";
import { formatDateTime } from "../shared/dates.ts";
import { printedLines, readEscPos } from "./escposReader.ts";
import {
  encodeParts,
  encodeTicket,
  offlineDocumentText,
  spanishLetters,
  testPageParts,
  ticketLayout,
  ticketText,
  type TicketData,
} from "./ticket.ts";

const soldAt = "2026-03-14T15:04:00Z";

const boleta: TicketData = {
  business: {
    trade_name: "Almacén Ñuñoa",
    legal_name: "Comercial Ñuñoa SpA",
    rut: "76.123.456-0",
    address: "Av. Irarrázaval 1234",
  },
  title: "BOLETA ELECTRÓNICA",
  number: "N° 1042",
  saleNumber: "57",
  soldAt,
  cashier: "Dueña",
  branch: "Casa matriz",
  customer: null,
  items: [
    { name: "Pan amasado", quantity: 2, unitPrice: 1000, amount: 2000 },
    {
      name: "Queso mantecoso laminado de campo, bandeja familiar",
      quantity: 0.35,
      unitPrice: 8990,
      amount: 3146.5,
    },
  ],
  subtotal: 5146.5,
  discount: 500,
  vatRate: "19",
  vat: 741.95,
  total: 4646.5,
  rounding: -6.5,
  payments: [{ method: "cash", amount: 4640, tendered: 5000, change: 360 }],
  footer: "¡Gracias por su compra!",
  stamp: {
    ted: '<TED version="1.0"><DD><RSR>Almacén</RSR></DD></TED>',
    resolution: "Res. N° 80 de 2014",
  },
  address: null,
  closing: null,
};

describe("the ticket's layout", () => {
  // Long names wrap on the full width; amounts stay against the right edge.
  it.each([
    {
      columns: 48,
      lines: [
        "                 Almacén Ñuñoa",
        "              Comercial Ñuñoa SpA",
        "               RUT: 76.123.456-0",
        "              Av. Irarrázaval 1234",
        "------------------------------------------------",
        "               BOLETA ELECTRÓNICA",
        "                    N° 1042",
        "------------------------------------------------",
        `Fecha: ${formatDateTime(soldAt)}`,
        "Sucursal: Casa matriz",
        "Cajero: Dueña",
        "Venta N° 57",
        "------------------------------------------------",
        "Pan amasado",
        "  2 x $1.000                              $2.000",
        "Queso mantecoso laminado de campo, bandeja",
        "familiar",
        "  0,35 x $8.990                         $3.146,5",
        "------------------------------------------------",
        "Subtotal                                $5.146,5",
        "Descuento                                  -$500",
        "IVA (19%)                                $741,95",
        "TOTAL                                   $4.646,5",
        "Redondeo (Ley 20.956)                      $-6,5",
        "Total a pagar en efectivo                 $4.640",
        "------------------------------------------------",
        "Efectivo                                  $4.640",
        "  Recibido                                $5.000",
        "  Vuelto                                    $360",
        "------------------------------------------------",
        "[PDF417]",
        "             Timbre Electrónico SII",
        "               Res. N° 80 de 2014",
        "        Verifique documento: www.sii.cl",
        "------------------------------------------------",
        "            ¡Gracias por su compra!",
      ],
    },
    {
      columns: 32,
      lines: [
        "         Almacén Ñuñoa",
        "      Comercial Ñuñoa SpA",
        "       RUT: 76.123.456-0",
        "      Av. Irarrázaval 1234",
        "--------------------------------",
        "       BOLETA ELECTRÓNICA",
        "            N° 1042",
        "--------------------------------",
        `Fecha: ${formatDateTime(soldAt)}`,
        "Sucursal: Casa matriz",
        "Cajero: Dueña",
        "Venta N° 57",
        "--------------------------------",
        "Pan amasado",
        "  2 x $1.000              $2.000",
        "Queso mantecoso laminado de",
        "campo, bandeja familiar",
        "  0,35 x $8.990         $3.146,5",
        "--------------------------------",
        "Subtotal                $5.146,5",
        "Descuento                  -$500",
        "IVA (19%)                $741,95",
        "TOTAL                   $4.646,5",
        "Redondeo (Ley 20.956)      $-6,5",
        "Total a pagar en efectivo $4.640",
        "--------------------------------",
        "Efectivo                  $4.640",
        "  Recibido                $5.000",
        "  Vuelto                    $360",
        "--------------------------------",
        "[PDF417]",
        "     Timbre Electrónico SII",
        "       Res. N° 80 de 2014",
        "Verifique documento: www.sii.cl",
        "--------------------------------",
        "    ¡Gracias por su compra!",
      ],
    },
  ])("fits $columns columns", ({ columns, lines }) => {
    const shown = ticketText(ticketLayout(boleta, columns), columns);
    expect(shown).toEqual(lines);
    for (const line of shown) expect(line.length).toBeLessThanOrEqual(columns);
  });

  it("says what the paper is when no tax document exists, or none yet", () => {
    const internal = ticketText(
      ticketLayout(
        {
          ...boleta,
          title: "COMPROBANTE",
          number: "N° 57",
          saleNumber: null,
          stamp: null,
          footer: "",
          closing: offlineDocumentText,
        },
        48,
      ),
      48,
    );
    expect(internal).toContain("                  COMPROBANTE");
    expect(internal).not.toContain("[PDF417]");
    expect(
      internal
        .slice(-2)
        .map((line) => line.trim())
        .join(" "),
    ).toBe(offlineDocumentText);
  });
});

describe("the ticket's bytes", () => {
  it("print the Spanish letters, the stamp as the TED's own bytes, the drawer pulse and a cut per copy", async () => {
    const bytes = await encodeTicket(boleta, { paper: 80, drawerPin: 2, copies: 2 });
    const events = readEscPos(bytes);
    const lines = printedLines(events);
    expect(lines).toContain("Almacén Ñuñoa");
    expect(lines).toContain("BOLETA ELECTRÓNICA");
    expect(lines).toContain("Total a pagar en efectivo                 $4.640");
    expect(lines).toContain("¡Gracias por su compra!");
    expect(events.filter((event) => event.kind === "pulse")).toEqual([{ kind: "pulse", pin: 2 }]);
    expect(events.filter((event) => event.kind === "cut")).toHaveLength(2);
    expect(events.filter((event) => event.kind !== "line").at(-1)).toEqual({ kind: "cut" });
    const stamps = events.filter((event) => event.kind === "pdf417");
    expect(stamps).toEqual([
      { kind: "pdf417", data: boleta.stamp?.ted, errorLevel: 5, columns: 12 },
      { kind: "pdf417", data: boleta.stamp?.ted, errorLevel: 5, columns: 12 },
    ]);
  });

  it("pulse pin 5 when set, and none when the drawer stays shut", async () => {
    const pin5 = readEscPos(await encodeTicket(boleta, { paper: 58, drawerPin: 5, copies: 1 }));
    expect(pin5.filter((event) => event.kind === "pulse")).toEqual([{ kind: "pulse", pin: 5 }]);
    const shut = readEscPos(await encodeTicket(boleta, { paper: 58, drawerPin: null, copies: 1 }));
    expect(shut.some((event) => event.kind === "pulse")).toBe(false);
  });

  it("make the test page the command line prints", async () => {
    const events = readEscPos(
      await encodeParts(testPageParts("tcp://10.0.0.9:9100", 58), {
        paper: 58,
        drawerPin: null,
        copies: 1,
      }),
    );
    expect(printedLines(events)).toEqual([
      "Página de prueba",
      "Impresora: tcp://10.0.0.9:9100",
      "Papel: 58 mm (32 columnas)",
      "-".repeat(32),
      spanishLetters,
    ]);
    expect(events.filter((event) => event.kind !== "line").at(-1)).toEqual({ kind: "cut" });
  });
});
