/*
 * Checks a transfer request on its own values and builds the reason text for each of its two
 * movements. Each text names the opposite branch, so a movement read alone still tells where the
 * goods went or came from.
 */
#include "inventory/transfer_rules.h"

namespace tendalia::inventory {
namespace {

// With an empty note the separator is left out too.
std::string WithNotes(std::string reason, const std::string& notes) {
  return notes.empty() ? reason : reason + " · " + notes;
}

}  // namespace

std::optional<Error> TransferProblem(const TransferRequest& request) {
  if (request.from_branch_id == request.to_branch_id) {
    return Refusal("SAME_BRANCH", "el origen y el destino del traspaso deben ser sucursales distintas.");
  }
  if (!request.quantity_milli || *request.quantity_milli <= 0) {
    return Refusal("INVALID_QUANTITY", "la cantidad debe ser mayor que cero y tener hasta tres decimales.");
  }
  return std::nullopt;
}

std::string TransferOutReason(const std::string& to_branch_name, const std::string& notes) {
  return WithNotes("Traspaso a " + to_branch_name, notes);
}

std::string TransferInReason(const std::string& from_branch_name, const std::string& notes) {
  return WithNotes("Traspaso desde " + from_branch_name, notes);
}

}  // namespace tendalia::inventory
