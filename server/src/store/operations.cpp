#include "store/operations.h"

#include "core/clock.h"

namespace tendalia::store {
namespace {
constexpr const char* kFind = "SELECT response FROM operation_records WHERE business_id = $1 AND operation_id = $2";
constexpr const char* kRecord =
    "INSERT INTO operation_records (business_id, operation_id, procedure, response, created_at) "
    "VALUES ($1, $2, $3, $4, $5)";
}  // namespace

std::optional<nlohmann::json> FindOperation(Connection& conn, const std::string& business_id,
                                            const std::string& operation_id) {
  const auto found = conn.query(kFind, {business_id, operation_id});
  if (found.rows.empty()) return std::nullopt;
  return nlohmann::json::parse(found.rows[0].text(0));
}

void RecordOperation(Connection& conn, const std::string& business_id, const std::string& operation_id,
                     const std::string& procedure, const nlohmann::json& response) {
  conn.query(kRecord, {business_id, operation_id, procedure, response.dump(), NowIso()});
}

}  // namespace tendalia::store
