// Electronic tax documents' public surface: the settings card, the stamp the receipts print, the
// reads the point of sale and the receipt use, and the rules they word things with.
export { TaxCard } from "./TaxCard.tsx";
export { TaxStamp } from "./TaxStamp.tsx";
export { DocumentPaper, ReceiverBlock, TaxBox } from "./DocumentPaper.tsx";
export { readIssuedDocument } from "./documentXml.ts";
export {
  receiptDocument,
  type ReceiptDocument,
  type RejectedDocument,
  type SaleDocument,
} from "./answers.ts";
export { rejectedDocumentsOf, resendTaxDocument, saleDocumentsOf, taxStatusOf } from "./taxApi.ts";
export {
  boletaType,
  creditNoteType,
  documentName,
  documentStatusLabel,
  documentStatusTone,
  documentTitle,
  facturaProblem,
  facturaType,
  rejectedWarning,
  resolutionLine,
  type SaleDocumentType,
} from "./rules.ts";
