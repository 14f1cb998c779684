// One small typed function per backend call of electronic tax documents, and the reads the screens
// declare. Answers are checked against the schemas in answers.ts.
import * as v from "valibot";
import { anyAnswer, callProcedure, type CallResult } from "../shared/backend.ts";
import { readStored, writeStored } from "../shared/localStore.ts";
import { serverRead, type ServerRead } from "../shared/query.ts";
import {
  rejectedDocumentRows,
  resentDocument,
  saleDocumentRows,
  taxSettingsAnswer,
  taxStatusAnswer,
  uploadedCertificate,
  uploadedFolios,
  type CertificateInfo,
  type RejectedDocument,
  type SaleDocument,
  type TaxSetup,
  type TaxStatus,
} from "./answers.ts";

export function taxSetupOf(businessId: string): ServerRead<TaxSetup> {
  return serverRead({
    businessId,
    // The card shows the branches' addresses and the business's RUT alongside.
    reads: ["settings", "branches"],
    key: ["tax", "setup"],
    call: () =>
      callProcedure("get_tax_settings", { target_business_id: businessId }, taxSettingsAnswer),
  });
}

export function taxStatusKey(businessId: string): string {
  return `tendalia:tax-status:${businessId}`;
}

/**
 * Whether the business issues documents: every seller may ask, the point of sale does. Kept on this
 * machine, so a till opened without a connection still offers Boleta and Factura.
 */
export function taxStatusOf(businessId: string): ServerRead<TaxStatus> {
  return serverRead({
    businessId,
    reads: ["settings"],
    key: ["tax", "status"],
    call: async () => {
      const answer = await callProcedure(
        "get_tax_status",
        { target_business_id: businessId },
        taxStatusAnswer,
      );
      if (answer.error === null) writeStored(taxStatusKey(businessId), answer.data);
      return answer;
    },
    saved: () => {
      const parsed = v.safeParse(taxStatusAnswer, readStored(taxStatusKey(businessId)));
      return parsed.success ? { data: parsed.output, savedAt: 0 } : null;
    },
  });
}

export interface TaxSettingsDraft {
  giro: string;
  /** The activity codes as typed, separated by commas or spaces. */
  acteco: string;
  address: string;
  comuna: string;
  resolutionNumber: string;
  resolutionDate: string;
  environment: "certification" | "production";
  enabled: boolean;
}

/** The codes typed in one field ("523930, 479100") as the list of numbers the server keeps. */
export function actecoCodes(typed: string): number[] {
  return typed
    .split(/[\s,;]+/)
    .filter((code) => code !== "")
    .map(Number);
}

export function updateTaxSettings(
  businessId: string,
  draft: TaxSettingsDraft,
): Promise<CallResult<unknown>> {
  return callProcedure(
    "update_tax_settings",
    {
      target_business_id: businessId,
      target_giro: draft.giro,
      target_acteco: actecoCodes(draft.acteco),
      target_address: draft.address,
      target_comuna: draft.comuna,
      ...(draft.resolutionNumber.trim() === ""
        ? {}
        : { target_resolution_number: Number(draft.resolutionNumber) }),
      ...(draft.resolutionDate === "" ? {} : { target_resolution_date: draft.resolutionDate }),
      target_environment: draft.environment,
      target_enabled: draft.enabled,
    },
    anyAnswer,
  );
}

export function updateTaxBranch(
  businessId: string,
  branchId: string,
  code: string,
): Promise<CallResult<unknown>> {
  return callProcedure(
    "update_tax_branch",
    {
      target_business_id: businessId,
      target_branch_id: branchId,
      ...(code.trim() === "" ? {} : { target_tax_branch_code: Number(code.trim()) }),
    },
    anyAnswer,
  );
}

/**
 * ISO-8859-1 bytes as text, one character per byte. The engine's "latin1" decoder is really
 * windows-1252, which would change the bytes 0x80–0x9F.
 */
export function latin1Text(bytes: Uint8Array): string {
  let text = "";
  const chunk = 0x8000;
  for (let at = 0; at < bytes.length; at += chunk) {
    text += String.fromCharCode(...bytes.subarray(at, at + chunk));
  }
  return text;
}

async function bytesOf(file: Blob): Promise<Uint8Array> {
  return new Uint8Array(await file.arrayBuffer());
}

/** The password goes to the server once, with the file, and is never kept by the interface. */
export async function uploadTaxCertificate(
  businessId: string,
  upload: { file: Blob; password: string; signerRut: string },
): Promise<CallResult<CertificateInfo>> {
  return callProcedure(
    "upload_tax_certificate",
    {
      target_business_id: businessId,
      target_certificate_base64: btoa(latin1Text(await bytesOf(upload.file))),
      target_password: upload.password,
      ...(upload.signerRut.trim() === "" ? {} : { target_signer_rut: upload.signerRut.trim() }),
    },
    uploadedCertificate,
  );
}

export async function uploadFolioAuthorization(
  businessId: string,
  file: Blob,
): Promise<CallResult<{ document_type: number; first_folio: number; last_folio: number }>> {
  return callProcedure(
    "upload_folio_authorization",
    { target_business_id: businessId, target_caf_xml: latin1Text(await bytesOf(file)) },
    uploadedFolios,
  );
}

/** The documents the authority rejected, newest first: asked for again now and then, as the sender decides them. */
export function rejectedDocumentsOf(businessId: string): ServerRead<RejectedDocument[]> {
  return {
    ...serverRead({
      businessId,
      reads: ["sales"],
      key: ["tax", "rejected"],
      call: () =>
        callProcedure(
          "list_rejected_tax_documents",
          { target_business_id: businessId },
          rejectedDocumentRows,
        ),
    }),
    refetchInterval: 15_000,
  };
}

/** "Reenviar": the document issued again with a new folio, after the shop fixed what was wrong. */
export function resendTaxDocument(request: {
  businessId: string;
  documentType: number;
  folio: number;
}): Promise<CallResult<{ document_type: number; folio: number; status: string }>> {
  return callProcedure(
    "resend_tax_document",
    {
      target_business_id: request.businessId,
      target_document_type: request.documentType,
      target_folio: request.folio,
    },
    resentDocument,
  );
}

/** The sale's documents, oldest first: its boleta or factura, then any credit notes. */
export function saleDocumentsOf(businessId: string, saleId: string): ServerRead<SaleDocument[]> {
  return serverRead({
    businessId,
    reads: ["sales"],
    key: ["sale", saleId, "documents"],
    call: () =>
      callProcedure(
        "list_sale_documents",
        { target_business_id: businessId, target_sale_id: saleId },
        saleDocumentRows,
      ),
  });
}
