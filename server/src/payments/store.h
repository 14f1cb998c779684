#pragma once
// Payment requests in the database, as typed rows mapped by column name here only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/database.h"

namespace tendalia::payments {

struct NewRequest {
  std::string id, business_id, reference, description;
  int64_t amount_cents = 0;
  std::optional<std::string> payer_email;
  std::string processor;
  int64_t entry_number = 0;
  std::string created_by, created_at, expires_at;
};
void InsertRequest(store::Tx& tx, const NewRequest& request);
// `next_query_at`: when to ask the processor about it, for a processor that can be asked.
void AttachCheckout(store::Tx& tx, const std::string& id, const std::string& checkout_id, const std::string& url,
                    const std::optional<std::string>& next_query_at);
void CancelUntaken(store::Tx& tx, const std::string& id, const std::string& now_iso);

struct RequestRow {
  std::string id, reference, description;
  int64_t amount_cents = 0;
  std::string status, created_at;
  std::optional<std::string> checkout_url;
  std::string expires_at;
  int64_t entry_number = 0;
  std::string processor;
};
// A page of the business's requests, newest first, with their stored status; with `before_number`,
// those numbered below it.
std::vector<RequestRow> ListRecent(store::Tx& tx, const std::string& business_id, int64_t limit,
                                   std::optional<int64_t> before_number);

struct CheckoutRow {
  std::string id, business_id, reference, description;
  int64_t amount_cents = 0;
  std::string status, expires_at;
  std::optional<std::string> confirmation_id;
  std::string trade_name;
};
std::optional<CheckoutRow> FindByCheckout(store::Tx& tx, const std::string& processor, const std::string& checkout_id);

// Moves a pending request to `status`; false when it was no longer pending.
bool Settle(store::Tx& tx, const std::string& id, const std::string& status, const std::string& decided_at,
            const std::string& confirmation_id);

struct DueQuery {
  std::string id, checkout_id, next_query_at, expires_at;
  int64_t query_count = 0;
};
std::vector<DueQuery> DueForQuery(store::Tx& tx, const std::string& processor, const std::string& now_iso,
                                  int64_t limit);
// True for the one server whose claim landed: the charge's next ask moves to `next` (none: never).
bool ClaimQuery(store::Tx& tx, const DueQuery& due, const std::optional<std::string>& next, const std::string& now_iso);
// True when the return page may ask now: the charge is pending and was not asked since `since_iso`.
bool ClaimReturnQuery(store::Tx& tx, const std::string& id, const std::string& now_iso, const std::string& since_iso);

// The processor's raw signing secret, made on first use; every server on the database reads the
// same one.
std::string LoadOrCreateProcessorSecret(store::Database& db, const std::string& processor);

}  // namespace tendalia::payments
