#pragma once
// The outbox table: messages queued inside the writes that cause them, claimed by one sender at
// a time, and their outcome.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/database.h"

namespace tendalia::mail {

// A message as `mail list` shows it: never its body, which carries one-time links.
struct OutboxEntry {
  std::string id;
  std::string recipient;
  std::string subject;
  std::string status;  // pending, sent, failed
  std::string created_at;
  int64_t attempts = 0;
  std::optional<std::string> next_attempt_at;
  std::optional<std::string> last_error;
  std::optional<std::string> sent_at;
};

// A message a sender has claimed for one delivery.
struct Claimed {
  std::string id;
  std::string recipient;
  std::string subject;
  std::string sealed_body;
  int64_t attempts = 0;  // this delivery included
  std::optional<std::string> sealed_attachments;
};

void InsertMessage(store::Tx& tx, const std::string& id, const std::string& recipient, const std::string& subject,
                   const std::string& sealed_body, const std::string& now,
                   const std::optional<std::string>& sealed_attachments = std::nullopt);
// The next due message nobody else is delivering, held until `claim_until`.
std::optional<Claimed> ClaimNext(store::Tx& tx, const std::string& now, const std::string& claim_until);
void MarkSent(store::Tx& tx, const std::string& id, const std::string& now);
// A failed delivery: tried again at `next_attempt_at`, or given up when there is none.
void MarkFailed(store::Tx& tx, const std::string& id, const std::string& error,
                const std::optional<std::string>& next_attempt_at);
// Oldest first; `failed_only` keeps those given up and those waiting after an error.
std::vector<OutboxEntry> ListMessages(store::Tx& tx, bool failed_only);

}  // namespace tendalia::mail
