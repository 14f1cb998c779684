#pragma once

namespace tendalia::workspace::sql {

inline constexpr const char* kBusinessAccess =
    "SELECT b.id, b.trade_name, b.legal_name, m.role FROM memberships m JOIN businesses b ON b.id = m.business_id "
    "WHERE m.account_id = $1 AND m.status = 'active' ORDER BY m.created_at, b.trade_name, b.id";
inline constexpr const char* kInsertSessionEvent =
    "INSERT INTO session_events (id, account_id, session_id, action, user_agent, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6)";

inline constexpr const char* kLockAccount = "UPDATE accounts SET updated_at = updated_at WHERE id = $1";
inline constexpr const char* kAccountConfirmed = "SELECT email_confirmed_at IS NOT NULL FROM accounts WHERE id = $1";
inline constexpr const char* kAnyMembership = "SELECT 1 FROM memberships WHERE account_id = $1 LIMIT 1";
inline constexpr const char* kInsertBusiness =
    "INSERT INTO businesses (id, trade_name, legal_name, rut, public_store_slug, created_by, created_at, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $7)";
inline constexpr const char* kInsertBranch =
    "INSERT INTO branches (id, business_id, name, is_active, created_at) VALUES ($1, $2, $3, TRUE, $4)";
inline constexpr const char* kInsertMembership =
    "INSERT INTO memberships (id, account_id, business_id, role, status, created_at) VALUES ($1, $2, $3, $4, $5, $6)";
inline constexpr const char* kMembershipOf =
    "SELECT id, status FROM memberships WHERE account_id = $1 AND business_id = $2";

inline constexpr const char* kSettings =
    "SELECT id, trade_name, legal_name, rut, address, phone, email, currency_code, vat_rate_hundredths, "
    "prices_include_vat, allow_negative_stock, receipt_footer, receipt_show_rut, receipt_show_address, "
    "public_store_slug, time_zone FROM businesses WHERE id = $1";
inline constexpr const char* kUpdateSettings =
    "UPDATE businesses SET trade_name = $2, legal_name = $3, rut = $4, address = $5, phone = $6, email = $7, "
    "vat_rate_hundredths = $8, prices_include_vat = $9, allow_negative_stock = $10, receipt_footer = $11, "
    "receipt_show_rut = $12, receipt_show_address = $13, updated_at = $14 WHERE id = $1";

inline constexpr const char* kBusinessUsers =
    "SELECT m.id, a.full_name, a.email, m.role, m.status FROM memberships m JOIN accounts a ON a.id = m.account_id "
    "WHERE m.business_id = $1 ORDER BY m.created_at, a.email";
inline constexpr const char* kTradeName = "SELECT trade_name FROM businesses WHERE id = $1";

}  // namespace tendalia::workspace::sql
