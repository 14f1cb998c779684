#pragma once
// The rules of a transfer of stock between two branches of one business, without SQL or JSON.

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.h"

namespace tendalia::inventory {

// The kinds of the two movements of a transfer: the exit of the origin and the entry of the
// destination. Neither is offered in the movement form; only a transfer writes them.
inline constexpr const char* kTransferOut = "transfer_out";
inline constexpr const char* kTransferIn = "transfer_in";

struct TransferRequest {
  std::string from_branch_id, to_branch_id;
  std::optional<int64_t> quantity_milli;  // nothing when the typed quantity has more than three decimals
};

// Why a transfer cannot be made (SAME_BRANCH, INVALID_QUANTITY), or nothing. The bound of the
// quantity is checked before this.
std::optional<Error> TransferProblem(const TransferRequest& request);

// The reason each side records: where the goods went or came from, then the note when there is one.
std::string TransferOutReason(const std::string& to_branch_name, const std::string& notes);
std::string TransferInReason(const std::string& from_branch_name, const std::string& notes);

}  // namespace tendalia::inventory
