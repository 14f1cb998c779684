// What the tax documents' calls answer, checked where they enter the interface.
import * as v from "valibot";
import { firstRowOf, maybeText, numeric, rowsOf, shownText } from "../shared/answers.ts";

const environment = v.picklist(["certification", "production"]);

/** Activity codes travel as numbers or texts; the card edits them as texts. */
const actecoList = v.pipe(
  v.nullish(v.array(shownText), []),
  v.transform((codes) => codes.filter((code) => code.trim() !== "")),
);

export const certificateInfo = v.object({
  holder_name: v.string(),
  signer_rut: maybeText,
  expires_at: v.string(),
});

export type CertificateInfo = v.InferOutput<typeof certificateInfo>;

export const folioRangeRow = v.object({
  document_type: numeric,
  first_folio: numeric,
  last_folio: numeric,
  folios_left: numeric,
});

export type FolioRange = v.InferOutput<typeof folioRangeRow>;

/** One document type's folios over every range loaded for it. */
export const folioTypeRow = v.object({
  document_type: numeric,
  folios_left: numeric,
  folios_loaded: numeric,
  /** Fewer than a tenth of those loaded, or fewer than 50: the server's rule. */
  running_low: v.boolean(),
});

export type FolioType = v.InferOutput<typeof folioTypeRow>;

export const taxSettingsAnswer = firstRowOf(
  v.object({
    legal_name: v.string(),
    rut: maybeText,
    enabled: v.boolean(),
    environment,
    giro: maybeText,
    acteco: actecoList,
    address: maybeText,
    comuna: maybeText,
    resolution_number: v.nullish(shownText, null),
    resolution_date: maybeText,
    certificate: v.nullish(certificateInfo, null),
    folio_ranges: rowsOf(folioRangeRow),
    folios: rowsOf(folioTypeRow),
    branches: rowsOf(
      v.object({
        branch_id: v.string(),
        name: v.string(),
        address: maybeText,
        tax_branch_code: v.nullish(shownText, null),
        is_active: v.optional(v.boolean(), true),
      }),
    ),
    /** What turning documents on still lacks, in the shop's words. */
    missing: v.nullish(v.array(v.string()), []),
  }),
);

export type TaxSetup = v.InferOutput<typeof taxSettingsAnswer>;
export type TaxBranch = TaxSetup["branches"][number];

export const taxStatusAnswer = firstRowOf(
  v.object({
    enabled: v.boolean(),
    environment: v.nullish(environment, "certification"),
    resolution_number: v.nullish(shownText, null),
    resolution_date: maybeText,
    rejected_count: v.nullish(numeric, 0),
  }),
);

export type TaxStatus = v.InferOutput<typeof taxStatusAnswer>;

export const uploadedCertificate = firstRowOf(certificateInfo);

export const uploadedFolios = firstRowOf(
  v.object({ document_type: numeric, first_folio: numeric, last_folio: numeric }),
);

export const saleDocumentRows = rowsOf(
  v.object({
    document_type: numeric,
    folio: numeric,
    issued_on: v.string(),
    total: numeric,
    status: v.nullish(v.string(), ""),
    status_detail: maybeText,
    reference_type: v.nullish(numeric, null),
    reference_folio: v.nullish(numeric, null),
    document_xml: v.nullish(v.string(), ""),
    envelope_xml: maybeText,
    ted: v.nullish(v.string(), ""),
  }),
);

export type SaleDocument = v.InferOutput<typeof saleDocumentRows>[number];

/** The document a receipt carries: the sale's boleta or factura. */
export const receiptDocument = v.nullish(
  v.object({
    document_type: numeric,
    folio: numeric,
    issued_on: v.string(),
    /** Null until the document is signed, moments after the sale. */
    ted: maybeText,
    resolution_number: v.nullish(shownText, null),
    resolution_date: maybeText,
    status: v.nullish(v.string(), ""),
    status_detail: maybeText,
  }),
  null,
);

/** The documents the authority rejected and nobody sent again, newest first. */
export const rejectedDocumentRows = rowsOf(
  v.object({
    document_type: numeric,
    folio: numeric,
    issued_on: v.string(),
    total: numeric,
    status_detail: maybeText,
    sale_id: v.string(),
    sale_number: shownText,
    sold_at: v.string(),
    branch_id: v.string(),
  }),
);

export type RejectedDocument = v.InferOutput<typeof rejectedDocumentRows>[number];

export const resentDocument = firstRowOf(
  v.object({ document_type: numeric, folio: numeric, status: v.string() }),
);

export type ReceiptDocument = NonNullable<v.InferOutput<typeof receiptDocument>>;
