import { describe, expect, it } from "vitest";
import { checkAnswer } from "../shared/backend.ts";
import { refusalText } from "../shared/errors.ts";
import { businessSettingsRow, businessUserRows } from "./answers.ts";
import { isMenuEntryActive } from "./menu.ts";
import { settingsUpdateArguments, type BusinessSettings } from "./settingsApi.ts";
import { setupRefusals } from "./SetupPanel.tsx";
import { memberStatusLabel } from "./usersApi.ts";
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
    cash_rounding: true,
    scale_label_prefixes: ["20"],
    scale_label_code_length: 5,
    scale_label_value: "weight",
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
      "target_cash_rounding",
      "target_scale_label_prefixes",
      "target_scale_label_code_length",
      "target_scale_label_value",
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

describe("workspace answers", () => {
  const settings = {
    trade_name: "Aurora",
    legal_name: "Comercial Aurora SpA",
    rut: null,
    address: null,
    phone: null,
    email: null,
    vat_rate: "19",
    prices_include_vat: true,
    allow_negative_stock: false,
    receipt_footer: null,
    receipt_show_rut: true,
    receipt_show_address: true,
    cash_rounding: true,
    scale_label_prefixes: ["20"],
    scale_label_code_length: 5,
    scale_label_value: "weight",
  };

  // A form filled from a half answer would save 0 % VAT or a blank name over the real ones.
  it.each([
    ["whole", [settings], true],
    ["without the VAT rate", [{ ...settings, vat_rate: undefined }], false],
    ["with the VAT rate as words", [{ ...settings, vat_rate: "diecinueve" }], false],
    ["without the trade name", [{ ...settings, trade_name: null }], false],
    ["with no row", [], false],
    ["with an unknown scale label value", [{ ...settings, scale_label_value: "units" }], false],
  ] as const)("settings %s can be edited: %s", (_, answer, readable) => {
    expect(checkAnswer(businessSettingsRow, answer).error === null).toBe(readable);
  });

  it("reads the VAT rate as a number and a missing currency as pesos", () => {
    expect(checkAnswer(businessSettingsRow, [settings]).data).toMatchObject({
      vat_rate: 19,
      currency_code: "CLP",
    });
  });

  it("fails the member list when a member has no status to show", () => {
    const member = { membership_id: 4, full_name: "Rosa", email: "r@x.cl", role_name: null };
    expect(checkAnswer(businessUserRows, [{ ...member, status: "invited" }]).data).toEqual([
      { ...member, membership_id: "4", status: "invited" },
    ]);
    expect(checkAnswer(businessUserRows, [member]).error).not.toBeNull();
  });
});

describe("member states in words", () => {
  it.each([
    ["active", "Activo"],
    ["invited", "Invitación pendiente"],
    ["disabled", "Desactivado"],
    // A state added on the server later still shows, rather than an empty badge.
    ["suspended", "suspended"],
  ])("%s → %s", (code, label) => {
    expect(memberStatusLabel(code)).toBe(label);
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
