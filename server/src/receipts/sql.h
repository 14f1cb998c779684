/*
 * Keeps the queries for receipt addresses and for the sale data that goes with them; values are
 * bound by position, in the order $1, $2.
 */
#pragma once

namespace tendalia::receipts::sql {

inline constexpr const char* kSaleBusiness = "SELECT business_id FROM sales WHERE id = $1";

inline constexpr const char* kAddressOfSale =
    "SELECT sealed_token, expires_at FROM receipt_addresses WHERE sale_id = $1";
// Two tills sharing the same sale at once: the second insert does nothing and both read the first.
inline constexpr const char* kInsertAddress =
    "INSERT INTO receipt_addresses (sale_id, business_id, token_hash, sealed_token, created_at, expires_at) "
    "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (sale_id) DO NOTHING";
inline constexpr const char* kDeleteAddress = "DELETE FROM receipt_addresses WHERE sale_id = $1";
// An address whose expires_at equals $2 is expired here and refused by kAddressByToken, so no
// instant counts as both live and expired.
inline constexpr const char* kDeleteExpired = "DELETE FROM receipt_addresses WHERE sale_id = $1 AND expires_at <= $2";
inline constexpr const char* kAddressByToken =
    "SELECT sale_id, business_id FROM receipt_addresses WHERE token_hash = $1 AND expires_at > $2";

// Matching business_id in the join too keeps out a customer of another business.
inline constexpr const char* kCustomerContact =
    "SELECT c.email, c.phone FROM sales s JOIN customers c ON c.id = s.customer_id AND c.business_id = s.business_id "
    "WHERE s.id = $1";
inline constexpr const char* kSaleDocumentXml =
    "SELECT document_xml FROM tax_documents WHERE sale_id = $1 AND business_id = $2 AND document_type IN (33, 39)";

}  // namespace tendalia::receipts::sql
