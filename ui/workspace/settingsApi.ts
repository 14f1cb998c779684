import { callProcedure, type CallResult } from "../session/index.ts";
import { isRecord, readBoolean, readNumber, readText } from "../shared/decode.ts";

export interface BusinessSettings {
  trade_name: string;
  legal_name: string;
  rut: string | null;
  address: string | null;
  phone: string | null;
  email: string | null;
  currency_code: string;
  vat_rate: number;
  prices_include_vat: boolean;
  allow_negative_stock: boolean;
  receipt_footer: string | null;
  receipt_show_rut: boolean;
  receipt_show_address: boolean;
}

export function decodeBusinessSettings(value: unknown): BusinessSettings | null {
  // A procedure answering a set gives a one-row list; accept both forms.
  const row = Array.isArray(value) && value.length === 1 ? (value[0] as unknown) : value;
  if (!isRecord(row)) return null;
  const trade_name = readText(row, "trade_name");
  const legal_name = readText(row, "legal_name");
  const vat_rate = readNumber(row, "vat_rate");
  const prices_include_vat = readBoolean(row, "prices_include_vat");
  const allow_negative_stock = readBoolean(row, "allow_negative_stock");
  const receipt_show_rut = readBoolean(row, "receipt_show_rut");
  const receipt_show_address = readBoolean(row, "receipt_show_address");
  if (
    trade_name === null ||
    legal_name === null ||
    vat_rate === null ||
    prices_include_vat === null ||
    allow_negative_stock === null ||
    receipt_show_rut === null ||
    receipt_show_address === null
  ) {
    return null;
  }
  return {
    trade_name,
    legal_name,
    rut: readText(row, "rut"),
    address: readText(row, "address"),
    phone: readText(row, "phone"),
    email: readText(row, "email"),
    currency_code: readText(row, "currency_code") ?? "CLP",
    vat_rate,
    prices_include_vat,
    allow_negative_stock,
    receipt_footer: readText(row, "receipt_footer"),
    receipt_show_rut,
    receipt_show_address,
  };
}

export async function getBusinessSettings(
  businessId: string,
): Promise<CallResult<BusinessSettings>> {
  const { data, error } = await callProcedure("get_business_settings", {
    target_business_id: businessId,
  });
  if (error !== null) return { data: null, error };
  const settings = decodeBusinessSettings(data);
  return settings
    ? { data: settings, error: null }
    : { data: null, error: "Respuesta inesperada." };
}

/** The arguments in the backend's order; empty optional texts travel as "" and the currency not at all. */
export function settingsUpdateArguments(businessId: string, settings: BusinessSettings) {
  return {
    target_business_id: businessId,
    target_trade_name: settings.trade_name,
    target_legal_name: settings.legal_name,
    target_rut: settings.rut ?? "",
    target_address: settings.address ?? "",
    target_phone: settings.phone ?? "",
    target_email: settings.email ?? "",
    target_vat_rate: settings.vat_rate,
    target_prices_include_vat: settings.prices_include_vat,
    target_allow_negative_stock: settings.allow_negative_stock,
    target_receipt_footer: settings.receipt_footer ?? "",
    target_receipt_show_rut: settings.receipt_show_rut,
    target_receipt_show_address: settings.receipt_show_address,
  };
}

export async function updateBusinessSettings(
  businessId: string,
  settings: BusinessSettings,
): Promise<CallResult<unknown>> {
  return callProcedure("update_business_settings", settingsUpdateArguments(businessId, settings));
}
