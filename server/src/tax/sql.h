#pragma once

namespace tendalia::tax::sql {

inline constexpr const char* kSettings =
    "SELECT giro, acteco, address, comuna, resolution_number, resolution_date, environment, enabled "
    "FROM tax_settings WHERE business_id = $1";

inline constexpr const char* kSaveSettings =
    "INSERT INTO tax_settings (business_id, giro, acteco, address, comuna, resolution_number, resolution_date, "
    "environment, enabled, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) "
    "ON CONFLICT (business_id) DO UPDATE SET giro = excluded.giro, acteco = excluded.acteco, "
    "address = excluded.address, comuna = excluded.comuna, resolution_number = excluded.resolution_number, "
    "resolution_date = excluded.resolution_date, environment = excluded.environment, enabled = excluded.enabled, "
    "updated_at = excluded.updated_at";

inline constexpr const char* kEnabled = "SELECT enabled FROM tax_settings WHERE business_id = $1";

inline constexpr const char* kCertificate =
    "SELECT holder_name, signer_rut, expires_at, sealed_file, sealed_password, uploaded_at "
    "FROM tax_certificates WHERE business_id = $1";

inline constexpr const char* kSaveCertificate =
    "INSERT INTO tax_certificates (business_id, holder_name, signer_rut, expires_at, sealed_file, sealed_password, "
    "uploaded_at) VALUES ($1, $2, $3, $4, $5, $6, $7) "
    "ON CONFLICT (business_id) DO UPDATE SET holder_name = excluded.holder_name, signer_rut = excluded.signer_rut, "
    "expires_at = excluded.expires_at, sealed_file = excluded.sealed_file, "
    "sealed_password = excluded.sealed_password, uploaded_at = excluded.uploaded_at";

// Ranges of one type that share a folio with [$3, $4].
inline constexpr const char* kOverlapping =
    "SELECT first_folio, last_folio FROM tax_folio_ranges "
    "WHERE business_id = $1 AND document_type = $2 AND first_folio <= $4 AND last_folio >= $3";

inline constexpr const char* kInsertRange =
    "INSERT INTO tax_folio_ranges (id, business_id, document_type, first_folio, last_folio, next_folio, "
    "authorized_on, caf_xml, sealed_key, uploaded_at) VALUES ($1, $2, $3, $4, $5, $4, $6, $7, $8, $9)";

inline constexpr const char* kRanges =
    "SELECT document_type, first_folio, last_folio, next_folio, authorized_on, uploaded_at "
    "FROM tax_folio_ranges WHERE business_id = $1 ORDER BY document_type, first_folio";

inline constexpr const char* kHasOpenRange =
    "SELECT 1 FROM tax_folio_ranges WHERE business_id = $1 AND document_type = $2 AND next_folio <= last_folio "
    "LIMIT 1";

// The next folio of a type, in one guarded step: the row stays locked until the write commits, and
// a writer that waited on it sees the folio its predecessor took (PostgreSQL re-checks the guard
// on the newest row), so no folio is taken twice and none is skipped.
inline constexpr const char* kTakeFolio =
    "UPDATE tax_folio_ranges SET next_folio = next_folio + 1 "
    "WHERE id = (SELECT id FROM tax_folio_ranges WHERE business_id = $1 AND document_type = $2 "
    "AND next_folio <= last_folio ORDER BY first_folio LIMIT 1) AND next_folio <= last_folio "
    "RETURNING id, next_folio - 1 AS folio";

inline constexpr const char* kRangeKey =
    "SELECT business_id, document_type, first_folio, last_folio, authorized_on, caf_xml, sealed_key "
    "FROM tax_folio_ranges WHERE id = $1";

inline constexpr const char* kBranches =
    "SELECT id, name, address, tax_branch_code, is_active FROM branches WHERE business_id = $1 ORDER BY created_at, id";

inline constexpr const char* kBranchCode =
    "SELECT address, tax_branch_code FROM branches WHERE id = $1 AND business_id = $2";

inline constexpr const char* kSetBranchCode =
    "UPDATE branches SET tax_branch_code = $3 WHERE id = $1 AND business_id = $2";

inline constexpr const char* kCustomer =
    "SELECT name, rut, giro, address, comuna FROM customers WHERE id = $1 AND business_id = $2";

inline constexpr const char* kInsertDocument =
    "INSERT INTO tax_documents (id, business_id, sale_id, refund_id, range_id, document_type, folio, issued_on, "
    "total, reference_type, reference_folio, sign_data, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)";

// The sale's own document: its first, a boleta or factura.
inline constexpr const char* kSaleDocument =
    "SELECT id, document_type, folio, issued_on, status, status_detail, ted, sign_data FROM tax_documents "
    "WHERE sale_id = $1 AND business_id = $2 AND document_type IN (33, 39) AND replaced_by IS NULL";

// $1 business, $2 type, $3 folio: a rejected document nothing replaced yet.
inline constexpr const char* kRejectedDocument =
    "SELECT id, sale_id, refund_id, sign_data FROM tax_documents WHERE business_id = $1 AND document_type = $2 "
    "AND folio = $3 AND status = 'rejected' AND replaced_by IS NULL";
inline constexpr const char* kReplace =
    "UPDATE tax_documents SET replaced_by = $2 WHERE id = $1 AND status = 'rejected' AND replaced_by IS NULL";
// The documents the authority rejected and nobody sent again yet, newest first, with their sale.
inline constexpr const char* kRejectedDocuments =
    "SELECT d.document_type, d.folio, d.issued_on, d.total, d.status_detail, s.id AS sale_id, s.sale_number, "
    "s.sold_at, s.branch_id FROM tax_documents d JOIN sales s ON s.id = d.sale_id WHERE d.business_id = $1 "
    "AND d.status = 'rejected' AND d.replaced_by IS NULL ORDER BY d.created_at DESC, d.id DESC LIMIT 200";
inline constexpr const char* kRejectedCount =
    "SELECT COUNT(*) FROM tax_documents WHERE business_id = $1 AND status = 'rejected' AND replaced_by IS NULL";

inline constexpr const char* kSaleDocuments =
    "SELECT document_type, folio, issued_on, total, status, status_detail, reference_type, reference_folio, "
    "document_xml, ted, envelope_xml FROM tax_documents WHERE sale_id = $1 AND business_id = $2 "
    "ORDER BY created_at, CASE WHEN document_type = 61 THEN 1 ELSE 0 END, folio";

inline constexpr const char* kDue =
    "SELECT id FROM tax_documents WHERE document_xml IS NULL AND created_at <= $1 "
    "AND (sign_claimed_until IS NULL OR sign_claimed_until < $2) ORDER BY created_at LIMIT $3";

inline constexpr const char* kDueOfSale =
    "SELECT id FROM tax_documents WHERE sale_id = $1 AND business_id = $2 AND document_xml IS NULL";

inline constexpr const char* kClaim =
    "UPDATE tax_documents SET sign_claimed_until = $2 WHERE id = $1 AND document_xml IS NULL "
    "AND (sign_claimed_until IS NULL OR sign_claimed_until < $3) RETURNING id";

// The document with what tells whether the certificate changed since it was last opened.
inline constexpr const char* kToSign =
    "SELECT d.business_id, d.range_id, d.sign_data, c.uploaded_at AS certificate_uploaded_at FROM tax_documents d "
    "LEFT JOIN tax_certificates c ON c.business_id = d.business_id WHERE d.id = $1 AND d.document_xml IS NULL";

inline constexpr const char* kStoreSigned =
    "UPDATE tax_documents SET document_xml = $2, ted = $3, signed_at = $4, sign_claimed_until = NULL "
    "WHERE id = $1 AND document_xml IS NULL";

inline constexpr const char* kAuthorityKey = "SELECT private_key_pem FROM tax_authority_keys WHERE authority = $1";
inline constexpr const char* kOfferAuthorityKey =
    "INSERT INTO tax_authority_keys (authority, private_key_pem, created_at) VALUES ($1, $2, $3) "
    "ON CONFLICT (authority) DO NOTHING";

}  // namespace tendalia::tax::sql
