#pragma once
// The sending queue's statements. Claims are conditional updates checked by their answer, as the
// mail outbox's are: of several servers sharing the database, only one sees a row come back.

namespace tendalia::tax::sql {

// $1 now. The oldest signed document waiting to go out, whose business and kind lead the next envelope.
inline constexpr const char* kNextToSend =
    "SELECT business_id, document_type FROM tax_documents WHERE status = 'pending' AND document_xml IS NOT NULL "
    "AND (send_next_at IS NULL OR send_next_at <= $1) AND (send_claimed_until IS NULL OR send_claimed_until < $1) "
    "ORDER BY created_at, id LIMIT 1";

// $1 business, $2..$3 the kind's types, $4 now, $5 how many.
inline constexpr const char* kBatchToSend =
    "SELECT id FROM tax_documents WHERE business_id = $1 AND document_type IN ($2, $3) AND status = 'pending' "
    "AND document_xml IS NOT NULL AND (send_next_at IS NULL OR send_next_at <= $4) "
    "AND (send_claimed_until IS NULL OR send_claimed_until < $4) ORDER BY created_at, id LIMIT $5";

inline constexpr const char* kClaimToSend =
    "UPDATE tax_documents SET send_claimed_until = $3, send_attempts = send_attempts + 1 "
    "WHERE id = $1 AND status = 'pending' AND document_xml IS NOT NULL "
    "AND (send_next_at IS NULL OR send_next_at <= $2) AND (send_claimed_until IS NULL OR send_claimed_until < $2) "
    "RETURNING id, document_type, folio, document_xml, sign_data, send_attempts";

// $2 track id, $3 envelope, $4 now, $5 when to ask for the decision.
inline constexpr const char* kMarkSent =
    "UPDATE tax_documents SET status = 'sent', track_id = $2, envelope_xml = $3, sent_at = $4, send_next_at = $5, "
    "send_attempts = 0, send_claimed_until = NULL, send_error = NULL WHERE id = $1 AND status = 'pending'";

// A try that failed, sending or asking: the error kept, the next try at $3.
inline constexpr const char* kTryLater =
    "UPDATE tax_documents SET send_error = $2, send_next_at = $3, send_claimed_until = NULL WHERE id = $1";

// $1 now. The envelope whose decision is next to ask for.
inline constexpr const char* kNextToFollow =
    "SELECT business_id, track_id FROM tax_documents WHERE status = 'sent' AND send_next_at <= $1 "
    "AND (send_claimed_until IS NULL OR send_claimed_until < $1) ORDER BY send_next_at, id LIMIT 1";

// $1 business, $2 track id, $3 now, $4 held until.
inline constexpr const char* kClaimToFollow =
    "UPDATE tax_documents SET send_claimed_until = $4, send_attempts = send_attempts + 1 "
    "WHERE business_id = $1 AND track_id = $2 AND status = 'sent' AND send_next_at <= $3 "
    "AND (send_claimed_until IS NULL OR send_claimed_until < $3) "
    "RETURNING id, document_type, folio, sign_data, send_attempts";

// $2 status, $3 detail, $4 now.
inline constexpr const char* kDecide =
    "UPDATE tax_documents SET status = $2, status_detail = $3, decided_at = $4, send_next_at = NULL, "
    "send_claimed_until = NULL, send_error = NULL WHERE id = $1 AND status = 'sent'";

inline constexpr const char* kCertificateOfBusiness =
    "SELECT signer_rut, sealed_file, sealed_password, uploaded_at FROM tax_certificates WHERE business_id = $1";
inline constexpr const char* kEnvironmentOfBusiness = "SELECT environment FROM tax_settings WHERE business_id = $1";

inline constexpr const char* kListSending =
    "SELECT d.business_id, b.trade_name, d.document_type, d.folio, d.issued_on, d.status, d.status_detail, "
    "d.send_attempts, d.send_next_at, d.send_error, d.track_id, d.sent_at, d.created_at FROM tax_documents d "
    "JOIN businesses b ON b.id = d.business_id ORDER BY d.created_at, d.id";
inline constexpr const char* kListRejected =
    "SELECT d.business_id, b.trade_name, d.document_type, d.folio, d.issued_on, d.status, d.status_detail, "
    "d.send_attempts, d.send_next_at, d.send_error, d.track_id, d.sent_at, d.created_at FROM tax_documents d "
    "JOIN businesses b ON b.id = d.business_id WHERE d.status = 'rejected' ORDER BY d.created_at, d.id";

}  // namespace tendalia::tax::sql
