#include "mail/store.h"

#include "mail/sql.h"
#include "store/named_row.h"

namespace tendalia::mail {
using store::NamedRow;

void InsertMessage(store::Tx& tx, const std::string& id, const std::string& recipient, const std::string& subject,
                   const std::string& sealed_body, const std::string& now,
                   const std::optional<std::string>& sealed_attachments) {
  tx.query(sql::kQueue, {id, recipient, subject, sealed_body, now, store::OrNull(sealed_attachments)});
}

std::optional<Claimed> ClaimNext(store::Tx& tx, const std::string& now, const std::string& claim_until) {
  for (const auto& due : tx.query(sql::kDue, {now}).rows) {
    const auto claimed = tx.query(sql::kClaim, {due.text(0), now, claim_until});
    if (claimed.rows.size() != 1) continue;  // another sender took it first
    const NamedRow c(claimed.rows[0]);
    return Claimed{c.text("id"),   c.text("recipient"),   c.text("subject"),
                   c.text("body"), c.integer("attempts"), c.optional_text("attachments")};
  }
  return std::nullopt;
}

void MarkSent(store::Tx& tx, const std::string& id, const std::string& now) { tx.query(sql::kSent, {id, now}); }

void MarkFailed(store::Tx& tx, const std::string& id, const std::string& error,
                const std::optional<std::string>& next_attempt_at) {
  const std::string reason = error.substr(0, 500);
  if (next_attempt_at)
    tx.query(sql::kRetryLater, {id, reason, *next_attempt_at});
  else
    tx.query(sql::kGiveUp, {id, reason});
}

std::vector<OutboxEntry> ListMessages(store::Tx& tx, bool failed_only) {
  std::vector<OutboxEntry> out;
  for (const auto& row : tx.query(failed_only ? sql::kListFailed : sql::kList).rows) {
    const NamedRow c(row);
    out.push_back({c.text("id"), c.text("recipient"), c.text("subject"), c.text("status"), c.text("created_at"),
                   c.integer("attempts"), c.optional_text("next_attempt_at"), c.optional_text("last_error"),
                   c.optional_text("sent_at")});
  }
  return out;
}

}  // namespace tendalia::mail
