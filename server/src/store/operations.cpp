#include "store/operations.h"

#include "core/clock.h"

namespace tendalia::store {
namespace {
constexpr const char* kClaim =
    "INSERT INTO operation_records (business_id, operation_id, procedure, response, created_at) "
    "VALUES ($1, $2, $3, '', $4) ON CONFLICT (business_id, operation_id) DO NOTHING";
constexpr const char* kFind =
    "SELECT procedure, response FROM operation_records WHERE business_id = $1 AND operation_id = $2";
constexpr const char* kFinish =
    "UPDATE operation_records SET response = $3 WHERE business_id = $1 AND operation_id = $2";
}  // namespace

std::optional<EarlierOperation> ClaimOperation(Tx& tx, const std::string& business_id, const std::string& operation_id,
                                               const std::string& procedure) {
  if (tx.query(kClaim, {business_id, operation_id, procedure, NowIso()}).changes == 1) return std::nullopt;
  const auto found = tx.query(kFind, {business_id, operation_id});
  const std::string response = found.rows.empty() ? "" : found.rows[0].text("response");
  // An empty answer can only be an operation claimed and committed without finishing: a bug.
  if (response.empty()) throw StoreError("operation " + operation_id + " was claimed but never finished");
  return EarlierOperation{found.rows[0].text("procedure"), nlohmann::json::parse(response)};
}

void FinishOperation(Tx& tx, const std::string& business_id, const std::string& operation_id,
                     const nlohmann::json& response) {
  tx.query(kFinish, {business_id, operation_id, response.dump()});
}

}  // namespace tendalia::store
