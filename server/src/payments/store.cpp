/*
 * Carries payment requests between typed rows and the statements in sql.h, inside a transaction
 * the caller owns; only the secret's loader opens its own. A request is inserted as pending, gets
 * its checkout attached or is cancelled, and is later settled. Settling and claiming are
 * conditional updates that return the row's id only when they changed it, so an empty result means
 * another caller got there first or the charge no longer qualifies.
 */
#include "payments/store.h"

#include <sodium.h>

#include <stdexcept>

#include "core/clock.h"
#include "payments/sql.h"

namespace tendalia::payments {

// Values are bound by position, so this order must follow $1 to $11 in kInsertRequest. The status
// is not among them: the statement writes 'pending' itself.
void InsertRequest(store::Tx& tx, const NewRequest& r) {
  tx.query(sql::kInsertRequest,
           {r.id, r.business_id, r.reference, r.description, r.amount_cents, store::OrNull(r.payer_email), r.processor,
            r.entry_number, r.created_by, r.created_at, r.expires_at});
}

void AttachCheckout(store::Tx& tx, const std::string& id, const std::string& checkout_id, const std::string& url,
                    const std::optional<std::string>& next_query_at) {
  tx.query(sql::kAttachCheckout, {id, checkout_id, url, store::OrNull(next_query_at)});
}

void CancelUntaken(store::Tx& tx, const std::string& id, const std::string& now_iso) {
  // Does nothing once a checkout is attached or the charge has left pending, and the caller is not
  // told which.
  tx.query(sql::kCancelUntaken, {id, now_iso});
}

std::vector<RequestRow> ListRecent(store::Tx& tx, const std::string& business_id, int64_t limit,
                                   std::optional<int64_t> before_number) {
  std::vector<RequestRow> rows;
  // The limit is $2 in both statements, so the page's start goes last as $3. After a page ending
  // at number 41, passing 41 continues with the next lower number and never repeats 41.
  const auto found = before_number ? tx.query(sql::kListBefore, {business_id, limit, *before_number})
                                   : tx.query(sql::kListRecent, {business_id, limit});
  for (const auto& r : found.rows) {
    rows.push_back({.id = r.text("id"),
                    .reference = r.text("reference"),
                    .description = r.text("description"),
                    .amount_cents = r.integer("amount_cents"),
                    .status = r.text("status"),
                    .created_at = r.text("created_at"),
                    .checkout_url = r.optional_text("checkout_url"),
                    .expires_at = r.text("expires_at"),
                    .entry_number = r.integer("entry_number"),
                    .processor = r.text("processor")});
  }
  return rows;
}

std::optional<CheckoutRow> FindByCheckout(store::Tx& tx, const std::string& processor, const std::string& checkout_id) {
  const auto found = tx.query(sql::kByCheckout, {processor, checkout_id});
  if (found.rows.empty()) return std::nullopt;
  const auto& r = found.rows[0];
  return CheckoutRow{.id = r.text("id"),
                     .business_id = r.text("business_id"),
                     .reference = r.text("reference"),
                     .description = r.text("description"),
                     .amount_cents = r.integer("amount_cents"),
                     .status = r.text("status"),
                     .expires_at = r.text("expires_at"),
                     .confirmation_id = r.optional_text("confirmation_id"),
                     .trade_name = r.text("trade_name")};
}

bool Settle(store::Tx& tx, const std::string& id, const std::string& status, const std::string& decided_at,
            const std::string& confirmation_id) {
  return !tx.query(sql::kSettle, {id, status, decided_at, confirmation_id}).rows.empty();
}

std::vector<DueQuery> DueForQuery(store::Tx& tx, const std::string& processor, const std::string& now_iso,
                                  int64_t limit) {
  std::vector<DueQuery> due;
  for (const auto& r : tx.query(sql::kDueForQuery, {processor, now_iso, limit}).rows) {
    due.push_back({.id = r.text("id"),
                   .checkout_id = r.text("checkout_id"),
                   .next_query_at = r.text("next_query_at"),
                   .expires_at = r.text("expires_at"),
                   .query_count = r.integer("query_count")});
  }
  return due;
}

// The due row must carry next_query_at exactly as DueForQuery read it, because the update matches
// on that old value; a changed value makes the claim fail. With no `next` the column becomes null
// and the charge drops out of later DueForQuery results, though this ask is still counted.
bool ClaimQuery(store::Tx& tx, const DueQuery& due, const std::optional<std::string>& next,
                const std::string& now_iso) {
  return !tx.query(sql::kClaimQuery, {due.id, due.next_query_at, store::OrNull(next), now_iso}).rows.empty();
}

// The caller works out `since_iso` as now less the spacing; a last ask exactly at that moment is
// allowed. ClaimQuery writes last_query_at as well, so a scheduled ask also holds back the return
// page.
bool ClaimReturnQuery(store::Tx& tx, const std::string& id, const std::string& now_iso, const std::string& since_iso) {
  return !tx.query(sql::kClaimReturnQuery, {id, now_iso, since_iso}).rows.empty();
}

std::string LoadOrCreateProcessorSecret(store::Database& db, const std::string& processor) {
  const std::string stored = db.Write([&](store::Tx& tx) {
    auto found = tx.query(sql::kStoredSecret, {processor});
    if (!found.rows.empty()) return found.rows[0].text("secret");
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    char hex[sizeof raw * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    sodium_memzero(raw, sizeof raw);
    // Servers starting together may both offer one; the first that landed is the one all read.
    tx.query(sql::kOfferSecret, {processor, std::string(hex), NowIso()});
    sodium_memzero(hex, sizeof hex);
    // Read back instead of using the key just made, because the insert does nothing when a row for
    // this processor already exists.
    return tx.query(sql::kStoredSecret, {processor}).rows.at(0).text("secret");
  });
  // Two hex digits make one byte, so the 64 stored digits give 32 bytes. Text that is not hex, or
  // that decodes to fewer than 32 bytes, stops the load instead of yielding a weak key.
  std::string secret(stored.size() / 2, '\0');
  size_t length = 0;
  if (sodium_hex2bin(reinterpret_cast<unsigned char*>(secret.data()), secret.size(), stored.data(), stored.size(),
                     nullptr, &length, nullptr) != 0 ||
      length != secret.size() || length < 32) {
    throw std::runtime_error("the payment processor's stored secret is damaged");
  }
  return secret;
}

}  // namespace tendalia::payments
