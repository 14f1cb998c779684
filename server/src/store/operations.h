#pragma once
// Idempotency records: the first answer of an operation id, written in the same transaction as
// its effect, so a repeat answers the same and changes nothing.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "store/database.h"

namespace tendalia::store {

std::optional<nlohmann::json> FindOperation(Connection& conn, const std::string& business_id,
                                            const std::string& operation_id);
void RecordOperation(Connection& conn, const std::string& business_id, const std::string& operation_id,
                     const std::string& procedure, const nlohmann::json& response);

}  // namespace tendalia::store
