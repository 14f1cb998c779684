#pragma once
// Idempotency records: an operation id is claimed first thing in the write that carries it, and
// its answer is kept with the effect, so a repeat (even one sent at the same moment) answers the
// first answer and changes nothing.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "store/database.h"

namespace tendalia::store {

// What an operation id already stands for: the procedure that carried it out and its answer.
struct EarlierOperation {
  std::string procedure;
  nlohmann::json response;
};

// Claims `operation_id` for this transaction. Nothing when the claim is new: go on and do the
// work. The earlier operation when it was already done (by this procedure or, for an id that two
// procedures may settle, such as a queued sale recorded or discarded, by the other); a concurrent
// first attempt is waited for (its row lock) and then either answered or, if it rolled back,
// claimed anew.
std::optional<EarlierOperation> ClaimOperation(Tx& tx, const std::string& business_id, const std::string& operation_id,
                                               const std::string& procedure);
// Keeps the answer of a claimed operation, in the same transaction as its effect.
void FinishOperation(Tx& tx, const std::string& business_id, const std::string& operation_id,
                     const nlohmann::json& response);

}  // namespace tendalia::store
