#pragma once

namespace tendalia::payments::sql {

inline constexpr const char* kInsertRequest =
    "INSERT INTO payment_requests (id, business_id, reference, description, amount_cents, payer_email, status, "
    "processor, entry_number, created_by, created_at, expires_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, 'pending', $7, $8, $9, $10, $11)";

// $4: when to ask the processor about it, when it can be asked (else null).
inline constexpr const char* kAttachCheckout =
    "UPDATE payment_requests SET checkout_id = $2, checkout_url = $3, next_query_at = $4 WHERE id = $1";

// A charge the processor never took is closed, so it does not wait as pending forever.
inline constexpr const char* kCancelUntaken =
    "UPDATE payment_requests SET status = 'cancelled', decided_at = $2 "
    "WHERE id = $1 AND status = 'pending' AND checkout_id IS NULL";

// Newest first: entry_number counts the business's charges in the order they were made. The next page
// starts below the entry_number of the last charge shown.
inline constexpr const char* kListRecent =
    "SELECT id, entry_number, reference, description, amount_cents, status, created_at, checkout_url, expires_at, "
    "processor FROM payment_requests WHERE business_id = $1 ORDER BY entry_number DESC LIMIT $2";
inline constexpr const char* kListBefore =
    "SELECT id, entry_number, reference, description, amount_cents, status, created_at, checkout_url, expires_at, "
    "processor FROM payment_requests WHERE business_id = $1 AND entry_number < $3 ORDER BY entry_number DESC LIMIT $2";

inline constexpr const char* kByCheckout =
    "SELECT p.id, p.business_id, p.reference, p.description, p.amount_cents, p.status, p.expires_at, "
    "p.confirmation_id, b.trade_name "
    "FROM payment_requests p JOIN businesses b ON b.id = p.business_id "
    "WHERE p.processor = $1 AND p.checkout_id = $2";

// Only a pending charge is settled: two confirmations racing settle it once.
inline constexpr const char* kSettle =
    "UPDATE payment_requests SET status = $2, decided_at = $3, confirmation_id = $4, next_query_at = NULL "
    "WHERE id = $1 AND status = 'pending' RETURNING id";

// The processor's pending charges due to be asked about again, oldest due first.
inline constexpr const char* kDueForQuery =
    "SELECT id, checkout_id, next_query_at, query_count, expires_at FROM payment_requests "
    "WHERE processor = $1 AND next_query_at IS NOT NULL AND next_query_at <= $2 AND status = 'pending' "
    "ORDER BY next_query_at LIMIT $3";
// Claiming is one conditional update checked by its answer: of several servers that saw the same
// due charge, only the first moves its next_query_at, and only that one asks.
inline constexpr const char* kClaimQuery =
    "UPDATE payment_requests SET next_query_at = $3, query_count = query_count + 1, last_query_at = $4 "
    "WHERE id = $1 AND status = 'pending' AND next_query_at = $2 RETURNING id";
// The payer's return page asks at most once per spacing, whichever server the page reaches.
inline constexpr const char* kClaimReturnQuery =
    "UPDATE payment_requests SET last_query_at = $2 "
    "WHERE id = $1 AND status = 'pending' AND checkout_id IS NOT NULL "
    "AND (last_query_at IS NULL OR last_query_at <= $3) RETURNING id";

inline constexpr const char* kOfferSecret =
    "INSERT INTO payment_processor_secrets (processor, secret, created_at) VALUES ($1, $2, $3) "
    "ON CONFLICT (processor) DO NOTHING";
inline constexpr const char* kStoredSecret = "SELECT secret FROM payment_processor_secrets WHERE processor = $1";

}  // namespace tendalia::payments::sql
