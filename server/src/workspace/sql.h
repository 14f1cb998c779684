/*
 * Holds the statements for businesses, branches, decline links and session events, with values
 * bound by position. The order of the $n numbers is a contract with the parameter lists in the
 * callers, so a change here needs the same change there. Results are read by column name in
 * store.cpp but by index in workspace.cpp, which makes the order of selected columns matter too.
 */
#pragma once

namespace tendalia::workspace::sql {

// $7 is used twice, so a new business starts with equal creation and update times.
inline constexpr const char* kInsertBusiness =
    "INSERT INTO businesses (id, trade_name, legal_name, rut, public_store_slug, created_by, created_at, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $7)";
inline constexpr const char* kBusinessNames = "SELECT id, trade_name, legal_name FROM businesses WHERE id = $1";
// SettingsJson reads the first sixteen columns by index, so add new ones at the end.
inline constexpr const char* kSettings =
    "SELECT id, trade_name, legal_name, rut, address, phone, email, currency_code, vat_rate_hundredths, "
    "prices_include_vat, allow_negative_stock, receipt_footer, receipt_show_rut, receipt_show_address, "
    "public_store_slug, time_zone, cash_rounding, scale_label_prefixes, scale_label_code_length, scale_label_value "
    "FROM businesses WHERE id = $1";
// A null in $15 to $18 keeps the stored value; a null in the other columns overwrites it.
inline constexpr const char* kUpdateSettings =
    "UPDATE businesses SET trade_name = $2, legal_name = $3, rut = $4, address = $5, phone = $6, email = $7, "
    "vat_rate_hundredths = $8, prices_include_vat = $9, allow_negative_stock = $10, receipt_footer = $11, "
    "receipt_show_rut = $12, receipt_show_address = $13, updated_at = $14, "
    "cash_rounding = COALESCE($15, cash_rounding), scale_label_prefixes = COALESCE($16, scale_label_prefixes), "
    "scale_label_code_length = COALESCE($17, scale_label_code_length), "
    "scale_label_value = COALESCE($18, scale_label_value) WHERE id = $1";

inline constexpr const char* kInsertBranch =
    "INSERT INTO branches (id, business_id, name, is_active, created_at) VALUES ($1, $2, $3, TRUE, $4)";
// Matches the id alone, so the caller must first know that the branch belongs to the right
// business, as kBranchOfBusiness can tell.
inline constexpr const char* kRenameBranch = "UPDATE branches SET name = $2 WHERE id = $1";
inline constexpr const char* kBranchOfBusiness =
    "SELECT id, name, is_active FROM branches WHERE id = $1 AND business_id = $2";
// Taken before the active branches are counted, so two closings at once are counted one after the other.
inline constexpr const char* kLockBusiness = "SELECT id FROM businesses WHERE id = $1 FOR UPDATE";
inline constexpr const char* kActiveBranchCount =
    "SELECT COUNT(*) AS active FROM branches WHERE business_id = $1 AND is_active = TRUE";

// The two times differ in form: created_at is ISO text and expires_at is Unix seconds.
inline constexpr const char* kInsertDeclineLink =
    "INSERT INTO membership_decline_links (token_hash, membership_id, created_at, expires_at) VALUES ($1, $2, $3, $4)";
// Used and expired links are still returned, so the caller can tell them from unknown ones. The
// inner joins drop a link whose membership is gone.
inline constexpr const char* kDeclineLinkByHash =
    "SELECT d.membership_id, d.expires_at, d.used_at IS NOT NULL AS used, b.trade_name "
    "FROM membership_decline_links d JOIN memberships m ON m.id = d.membership_id "
    "JOIN businesses b ON b.id = m.business_id WHERE d.token_hash = $1";
// Conditional, and checked by its count: a link posted twice at once removes the membership once.
inline constexpr const char* kUseDeclineLink =
    "UPDATE membership_decline_links SET used_at = $2 WHERE token_hash = $1 AND used_at IS NULL";

inline constexpr const char* kInsertSessionEvent =
    "INSERT INTO session_events (id, account_id, session_id, action, user_agent, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6)";

}  // namespace tendalia::workspace::sql
