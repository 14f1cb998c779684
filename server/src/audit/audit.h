#pragma once
// The audit log's surface for the other areas: one call inside the action's own write transaction
// records who did it, to what, and what it was before. The event takes the business's next number
// and continues its hash chain in that same transaction, so the action and its record are saved
// or dropped together, and concurrent writers (threads, or servers sharing PostgreSQL) queue on
// the chain's end instead of forking it.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "api/rpc.h"
#include "audit/rules.h"
#include "core/context.h"

namespace tendalia::audit {

// What an event is about, with a label a person reads ("Venta N° 41", a product's name).
struct Subject {
  std::string kind{};  // sale, product, branch, cash, member, business, storefront, payroll, report
  std::string id{};
  std::string label{};
};

struct Event {
  std::string business_id{};
  std::string action{};  // one of ActionCodes()
  Subject subject{};
  nlohmann::json before = nlohmann::json::object();  // only the fields that changed
  nlohmann::json after = nlohmann::json::object();
  std::optional<std::string> reason{};
};

// Records the event as done by `caller` (nobody: the server's command line) now. Throws for an
// unknown action code: a typo must fail the write in tests, not leave an unreadable record.
void Record(store::Tx& tx, const Caller& caller, const Event& event);
// The same for a change of a record's fields: `before` and `after` are its full states, reduced to
// the fields that differ; nothing is recorded when none does.
void RecordChange(store::Tx& tx, const Caller& caller, Event event);

// The "Venta N° 41" label the screens use for a sale.
std::string SaleLabel(int64_t number);
// A product of the business as a subject, labelled with its name.
Subject ProductSubject(store::Tx& tx, const std::string& business_id, const std::string& product_id);
// A branch's name (any state), for labels.
std::string BranchName(store::Tx& tx, const std::string& business_id, const std::string& branch_id);

// Walks the chains of every business (or one) and answers the first break of each broken chain.
std::vector<Break> Verify(store::Tx& tx, const std::optional<std::string>& business_id);

void Register(rpc::Registry& procedures);

}  // namespace tendalia::audit
