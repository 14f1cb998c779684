/*
 * Keeps one row per business and operation id, holding the procedure and its answer as JSON text.
 * The insert in ClaimOperation decides who does the work: whoever adds the row proceeds and later
 * fills in the answer with FinishOperation, while a repeat reads the stored one. Claim, work and
 * finish must share one transaction, so that a rollback also removes the claim.
 */
#include "store/operations.h"

#include <algorithm>

#include "core/clock.h"
#include "core/error.h"
#include "core/text.h"

namespace tendalia::store {
namespace {
// The empty response marks a claim not yet finished. DO NOTHING turns a duplicate into zero
// changed rows instead of an error, which on PostgreSQL would abort the whole transaction.
constexpr const char* kClaim =
    "INSERT INTO operation_records (business_id, operation_id, procedure, response, created_at) "
    "VALUES ($1, $2, $3, '', $4) ON CONFLICT (business_id, operation_id) DO NOTHING";
constexpr const char* kFind =
    "SELECT procedure, response FROM operation_records WHERE business_id = $1 AND operation_id = $2";
constexpr const char* kFinish =
    "UPDATE operation_records SET response = $3 WHERE business_id = $1 AND operation_id = $2";

constexpr std::string_view kNilUuid = "00000000-0000-0000-0000-000000000000";
}  // namespace

std::optional<EarlierOperation> ClaimOperation(Tx& tx, const std::string& business_id, const std::string& operation_id,
                                               std::string_view procedure,
                                               std::initializer_list<std::string_view> settled_with) {
  const std::string id = AsciiLower(operation_id);
  if (id == kNilUuid) throw Refusal("INVALID_INPUT", "el identificador de operación no puede ser el nulo.");
  if (tx.query(kClaim, {business_id, id, std::string(procedure), NowIso()}).changes == 1) return std::nullopt;
  const auto found = tx.query(kFind, {business_id, id});
  // A missing row is treated like an empty answer, so rows[0] below is read only when a row
  // exists.
  const std::string response = found.rows.empty() ? "" : found.rows[0].text("response");
  // An empty answer can only be an operation claimed and committed without finishing: a bug.
  if (response.empty()) throw StoreError("operation " + id + " was claimed but never finished");
  EarlierOperation earlier{found.rows[0].text("procedure"), nlohmann::json::parse(response)};
  // The stored answer belongs to another kind of change: giving it back would report work that
  // was never done, and tell the caller what someone else's operation answered.
  if (earlier.procedure != procedure &&
      std::find(settled_with.begin(), settled_with.end(), earlier.procedure) == settled_with.end()) {
    throw Refusal("OPERATION_ID_IN_USE", "ese identificador de operación ya se usó para otra acción.");
  }
  // The procedure here can differ from the caller's: discard_pending_sale, naming create_sale_v2
  // in settled_with, gets the sale's answer back.
  return earlier;
}

void FinishOperation(Tx& tx, const std::string& business_id, const std::string& operation_id,
                     const nlohmann::json& response) {
  // dump() never yields empty text (a JSON null becomes "null"), so a finished operation cannot
  // look unfinished.
  tx.query(kFinish, {business_id, AsciiLower(operation_id), response.dump()});
}

std::optional<std::string> RecordedBy(Tx& tx, const std::string& business_id, const std::string& operation_id) {
  const auto found = tx.query(kFind, {business_id, AsciiLower(operation_id)});
  if (found.rows.empty()) return std::nullopt;
  return found.rows[0].text("procedure");
}

}  // namespace tendalia::store
