import { describe, expect, it } from "vitest";
import {
  certificateWarning,
  documentStatusLabel,
  documentStatusTone,
  facturaProblem,
  folioRefusal,
  folioWarning,
  rejectedWarning,
  resolutionLine,
  taxSettingsRefusal,
  type FacturaReceiver,
} from "./rules.ts";

const complete: FacturaReceiver = {
  name: "Ferretería Los Andes SpA",
  rut: "76.086.428-5",
  giro: "Venta de artículos de ferretería",
  address: "Av. Matta 1234",
  comuna: "Santiago",
};

describe("what a factura needs of its customer", () => {
  it.each<[string, Partial<FacturaReceiver> | null, string | null]>([
    ["a complete customer", {}, null],
    [
      "no customer",
      null,
      "Para emitir factura, elige un cliente con RUT, razón social, giro, dirección y comuna.",
    ],
    [
      "no RUT and a blank comuna",
      { rut: null, comuna: "  " },
      "Para emitir factura, el cliente necesita RUT y comuna. Complétalo en Clientes.",
    ],
    [
      "a RUT whose check digit is wrong",
      { rut: "76.086.428-4" },
      "Para emitir factura, el cliente necesita un RUT válido. Complétalo en Clientes.",
    ],
    [
      "only a name",
      { rut: "", giro: null, address: "", comuna: null },
      "Para emitir factura, el cliente necesita RUT, giro, dirección y comuna. Complétalo en Clientes.",
    ],
  ])("%s", (_, change, expected) => {
    expect(facturaProblem(change === null ? null : { ...complete, ...change })).toBe(expected);
  });
});

describe("folios left per type", () => {
  it.each<[string, number, boolean, string | null]>([
    ["plenty left", 600, false, null],
    [
      "running low by the server's rule",
      499,
      true,
      "Quedan 499 folios de boleta electrónica: carga una nueva autorización (CAF) pronto.",
    ],
    [
      "one left",
      1,
      true,
      "Queda 1 folio de boleta electrónica: carga una nueva autorización (CAF) pronto.",
    ],
    [
      "none left, whatever the flag",
      0,
      false,
      "No quedan folios de boleta electrónica: carga una nueva autorización (CAF).",
    ],
  ])("%s", (_, left, low, expected) => {
    expect(folioWarning({ document_type: 39, folios_left: left, running_low: low })).toBe(expected);
  });

  it("names the type whose folios run out", () => {
    expect(folioWarning({ document_type: 61, folios_left: 3, running_low: true })).toBe(
      "Quedan 3 folios de nota de crédito electrónica: carga una nueva autorización (CAF) pronto.",
    );
  });
});

describe("certificate expiry notice", () => {
  const now = new Date(2026, 11, 18, 10, 0, 0);
  it.each<[string, Date, string | null]>([
    ["a year away", new Date(2027, 11, 18, 10), null],
    ["31 days away", new Date(2027, 0, 18, 10), null],
    [
      "30 days away",
      new Date(2027, 0, 17, 10),
      "El certificado vence el 17-01-2027 (quedan 30 días). Carga uno nuevo antes de esa fecha.",
    ],
    [
      "later today",
      new Date(2026, 11, 18, 18),
      "El certificado vence el 18-12-2026 (queda 1 día). Carga uno nuevo antes de esa fecha.",
    ],
    [
      "expired yesterday",
      new Date(2026, 11, 17, 10),
      "El certificado venció el 17-12-2026. Carga uno vigente para seguir emitiendo.",
    ],
  ])("%s", (_, expiry, expected) => {
    expect(certificateWarning(expiry.toISOString(), now)).toBe(expected);
  });
});

describe("texts of the printed document and of refusals", () => {
  it.each<[string | null, string | null, string | null]>([
    ["80", "2014-08-22", "Res. N° 80 de 2014"],
    ["0", "2026-01-05", "Res. N° 0 de 2026"],
    ["80", null, "Res. N° 80"],
    [null, "2014-08-22", null],
  ])("resolution %s of %s", (number, date, expected) => {
    expect(resolutionLine(number, date)).toBe(expected);
  });

  it.each([
    [
      "TAX_SETUP_INCOMPLETE: para activar los documentos electrónicos falta el giro, el certificado digital.",
      "Para activar los documentos electrónicos falta el giro, el certificado digital.",
    ],
    [
      "INVALID_ACTECO: cada código…",
      "Los códigos de actividad son números de hasta 6 cifras, cuatro a lo más.",
    ],
    ["TAX_SETUP_INCOMPLETE", "Aún no se pueden activar los documentos electrónicos."],
    ["permission denied", "No fue posible guardar la facturación electrónica."],
  ])("settings refusal %s", (message, expected) => {
    expect(taxSettingsRefusal({ message, status: 400 })).toBe(expected);
  });

  it.each([
    [
      "INVALID_CAF: el CAF es de otro RUT",
      "El archivo no es una autorización de folios válida para este negocio. El CAF es de otro RUT",
    ],
    [
      "CAF_OVERLAPS: los folios 1 a 40 se cruzan con el rango ya cargado 1 a 40.",
      "Ese rango de folios ya está cargado o se cruza con otro del mismo tipo. Los folios 1 a 40 se cruzan con el rango ya cargado 1 a 40.",
    ],
    [
      "CAF_OTHER_RUT: el archivo de folios es del RUT 11.111.111-1, no del de este negocio.",
      "El archivo de folios no es de este negocio. El archivo de folios es del RUT 11.111.111-1, no del de este negocio.",
    ],
    ["network down", "No fue posible cargar la autorización de folios."],
  ])("folio refusal %s", (message, expected) => {
    expect(folioRefusal({ message, status: 400 })).toBe(expected);
  });
});

describe("how a document stands with the tax authority", () => {
  it.each([
    ["pending", "Pendiente de envío", "inactive"],
    ["sent", "Enviado", "inactive"],
    ["accepted", "Aceptado", "active"],
    ["accepted_with_remarks", "Aceptado con reparos", "warning"],
    ["rejected", "Rechazado", "danger"],
  ])("%s reads %s", (status, label, tone) => {
    expect(documentStatusLabel(status)).toBe(label);
    expect(documentStatusTone(status)).toBe(tone);
  });

  it.each<[number, string | null]>([
    [0, null],
    [1, "1 documento tributario fue rechazado por el SII."],
    [3, "3 documentos tributarios fueron rechazados por el SII."],
  ])("warns of %i rejected documents", (count, text) => {
    expect(rejectedWarning(count)).toBe(text);
  });
});
