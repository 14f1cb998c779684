import { describe, expect, it } from "vitest";
import { refusalText } from "../shared/errors.ts";
import { isMenuEntryActive } from "./menu.ts";
import { settingsUpdateArguments, type BusinessSettings } from "./settingsApi.ts";
import { setupRefusals } from "./SetupPanel.tsx";
import { advanceProgress, progressAtStart, type DownloadEvent } from "./updateProgress.ts";

describe("active menu entry", () => {
  it.each([
    ["/", "/", true],
    ["/ventas", "/", false],
    ["/ventas", "/ventas", true],
    ["/ventas/historial", "/ventas", true],
    ["/ventas/historial", "/ventas/historial", true],
    ["/ventas/abc/comprobante", "/ventas", true],
    ["/ventas/abc/comprobante", "/ventas/historial", false],
    ["/VENTAS/Historial", "/ventas/historial", true],
    ["/ventasx", "/ventas", false],
    ["/caja", "/ventas", false],
  ])("%s with entry %s → %s", (path, route, expected) => {
    expect(isMenuEntryActive(path, route)).toBe(expected);
  });
});

describe("setup refusals", () => {
  const fallback = "No fue posible crear el negocio. Revisa los datos e inténtalo nuevamente.";
  it.each([
    ["INVALID_RUT: dígito verificador", "Ingresa un RUT chileno válido, por ejemplo 12.345.678-5."],
    ["EMAIL_NOT_CONFIRMED", "Confirma tu correo electrónico antes de crear el negocio."],
    ["MEMBERSHIP_ALREADY_EXISTS: ya existe", "Tu cuenta ya tiene un negocio configurado."],
    ["invalid_rut", fallback],
    ["Failed to fetch", fallback],
  ])("%s", (message, expected) => {
    expect(refusalText(message, setupRefusals, fallback)).toBe(expected);
  });
});

describe("settings update arguments", () => {
  const settings: BusinessSettings = {
    trade_name: "Almacén Don Tito",
    legal_name: "Tito SpA",
    rut: null,
    address: "Av. Siempre Viva 123",
    phone: null,
    email: null,
    currency_code: "CLP",
    vat_rate: 19.5,
    prices_include_vat: true,
    allow_negative_stock: false,
    receipt_footer: null,
    receipt_show_rut: true,
    receipt_show_address: false,
  };

  it("sends empty texts for cleared fields, the rate as a number, and no currency", () => {
    const args = settingsUpdateArguments("b1", settings);
    expect(Object.keys(args)).toEqual([
      "target_business_id",
      "target_trade_name",
      "target_legal_name",
      "target_rut",
      "target_address",
      "target_phone",
      "target_email",
      "target_vat_rate",
      "target_prices_include_vat",
      "target_allow_negative_stock",
      "target_receipt_footer",
      "target_receipt_show_rut",
      "target_receipt_show_address",
    ]);
    expect(args).toMatchObject({
      target_rut: "",
      target_phone: "",
      target_email: "",
      target_receipt_footer: "",
      target_address: "Av. Siempre Viva 123",
      target_vat_rate: 19.5,
    });
  });
});

describe("update download progress", () => {
  const run = (events: DownloadEvent[]) => {
    const seen: number[] = [];
    let progress = progressAtStart;
    for (const event of events) {
      progress = advanceProgress(progress, event);
      seen.push(progress.percent);
    }
    return seen;
  };

  it.each([
    [
      "known size, halves round up, capped at 100",
      [
        { event: "Started", data: { contentLength: 200 } },
        { event: "Progress", data: { chunkLength: 1 } },
        { event: "Progress", data: { chunkLength: 100 } },
        { event: "Progress", data: { chunkLength: 150 } },
        { event: "Finished" },
      ],
      [0, 1, 51, 100, 100],
    ],
    [
      "unknown size stays at 0 until finished",
      [
        { event: "Started", data: {} },
        { event: "Progress", data: { chunkLength: 500 } },
        { event: "Finished" },
      ],
      [0, 0, 100],
    ],
  ] as const)("%s", (_case, events, expected) => {
    expect(run(events as unknown as DownloadEvent[])).toEqual(expected);
  });
});
