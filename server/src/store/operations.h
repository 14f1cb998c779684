#pragma once
// Idempotency records: an operation id is claimed first thing in the write that carries it, and
// its answer is kept with the effect, so a repeat (even one sent at the same moment) answers the
// first answer and changes nothing.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "store/database.h"

namespace tendalia::store {

// Claims `operation_id` for this transaction. Nothing when the claim is new: go on and do the
// work. The first answer when the operation was already done; a concurrent first attempt is
// waited for (its row lock) and then either answered or, if it rolled back, claimed anew.
std::optional<nlohmann::json> ClaimOperation(Tx& tx, const std::string& business_id, const std::string& operation_id,
                                             const std::string& procedure);
// Keeps the answer of a claimed operation, in the same transaction as its effect.
void FinishOperation(Tx& tx, const std::string& business_id, const std::string& operation_id,
                     const nlohmann::json& response);

// The procedure that recorded `operation_id` and kept its answer; nothing when no such operation
// was finished (never sent, or still running elsewhere).
std::optional<std::string> FinishedProcedure(Tx& tx, const std::string& business_id, const std::string& operation_id);

}  // namespace tendalia::store
