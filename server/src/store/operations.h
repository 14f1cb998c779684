#pragma once
// Idempotency records: an operation id is claimed first thing in the write that carries it, and
// its answer is kept with the effect, so a repeat (even one sent at the same moment) answers the
// first answer and changes nothing. An id stands for one kind of change only: another procedure
// presenting it is refused, so no answer ever comes back for work that was not done.

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "store/database.h"

namespace tendalia::store {

// What an operation id already stands for: the procedure that carried it out and its answer.
struct EarlierOperation {
  std::string procedure;
  nlohmann::json response;
};

// Claims `operation_id` for this transaction. Nothing when the claim is new: go on and do the
// work. The earlier operation when this procedure (or one of `settled_with`, procedures that may
// settle the same id another way, such as a queued sale recorded or discarded) already did it; a
// concurrent first attempt is waited for (its row lock) and then either answered or, if it rolled
// back, claimed anew. Refuses with OPERATION_ID_IN_USE an id another procedure recorded, and with
// INVALID_INPUT the nil id (all zeros: what a client without a random source would send every
// time). Ids arrive lower-cased from the procedure layer; they are lower-cased here too, so that
// no caller can record one id twice by changing its letters' case.
std::optional<EarlierOperation> ClaimOperation(Tx& tx, const std::string& business_id, const std::string& operation_id,
                                               std::string_view procedure,
                                               std::initializer_list<std::string_view> settled_with = {});
// Keeps the answer of a claimed operation, in the same transaction as its effect.
void FinishOperation(Tx& tx, const std::string& business_id, const std::string& operation_id,
                     const nlohmann::json& response);
// Does `work` (which answers the JSON to keep) under an optional operation id: without one it just
// runs; with one, a repeat answers the first answer and runs nothing. The caller checks the right
// first, so that nobody learns an answer by presenting an id.
template <typename Work>
nlohmann::json RunOnce(Tx& tx, const std::string& business_id, const std::optional<std::string>& operation_id,
                       std::string_view procedure, Work&& work) {
  if (!operation_id) return work();
  if (auto first = ClaimOperation(tx, business_id, *operation_id, procedure)) return std::move(first->response);
  nlohmann::json answer = work();
  FinishOperation(tx, business_id, *operation_id, answer);
  return answer;
}
// The procedure that recorded `operation_id` in the business, if any; reads only.
std::optional<std::string> RecordedBy(Tx& tx, const std::string& business_id, const std::string& operation_id);

}  // namespace tendalia::store
