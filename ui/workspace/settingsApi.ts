import { anyAnswer, callProcedure, type CallResult } from "../shared/backend.ts";
import { serverRead, type ServerRead } from "../shared/query.ts";
import { businessSettingsRow, type BusinessSettings } from "./answers.ts";

export type { BusinessSettings } from "./answers.ts";

export function getBusinessSettings(businessId: string): Promise<CallResult<BusinessSettings>> {
  return callProcedure(
    "get_business_settings",
    { target_business_id: businessId },
    businessSettingsRow,
  );
}

export function settingsOf(businessId: string): ServerRead<BusinessSettings> {
  return serverRead({
    businessId,
    reads: ["settings"],
    key: ["settings"],
    call: () => getBusinessSettings(businessId),
  });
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
    target_cash_rounding: settings.cash_rounding,
    target_scale_label_prefixes: settings.scale_label_prefixes,
    target_scale_label_code_length: settings.scale_label_code_length,
    target_scale_label_value: settings.scale_label_value,
  };
}

export function updateBusinessSettings(request: {
  businessId: string;
  settings: BusinessSettings;
}): Promise<CallResult<unknown>> {
  return callProcedure(
    "update_business_settings",
    settingsUpdateArguments(request.businessId, request.settings),
    anyAnswer,
  );
}

/** The first business of an account, with the caller as its administrator. Sent as typed: the backend checks the RUT. */
export function createBusinessWithAdmin(request: {
  tradeName: string;
  legalName: string;
  rut: string;
}): Promise<CallResult<unknown>> {
  return callProcedure(
    "create_business_with_admin",
    {
      business_trade_name: request.tradeName,
      business_legal_name: request.legalName,
      business_rut: request.rut,
    },
    anyAnswer,
  );
}
