/*
 * Serves the transfer_stock procedure, which moves a quantity of one product between two branches
 * of a business. The request is checked on its own first; then one write callback checks the
 * caller's right, claims the operation id, applies the transfer, records the audit event and
 * stores the answer. That order matters, since each step relies on those before it. A repeated
 * operation takes the stored answer and skips the rest.
 */
#include "access/rights.h"
#include "audit/audit.h"
#include "core/amounts.h"
#include "core/error.h"
#include "core/text.h"
#include "inventory/inventory.h"
#include "inventory/transfer_rules.h"
#include "inventory/transfers.h"
#include "store/operations.h"
#include "workspace/branches.h"

namespace tendalia::inventory {
namespace {

using nlohmann::json;
using rpc::Args;
using rpc::Reply;
using rpc::Type;

// Both branches' stock of the product, before and after.
audit::Event TransferEvent(store::Tx& tx, const Transfer& t, const TransferDone& done) {
  const std::string from = "stock:" + t.from.name, to = "stock:" + t.to.name;
  // The earlier balances are worked back from the resulting ones: if 2000 thousandths moved and
  // the origin ends at 3000 and the destination at 2500, they started at 5000 and 500.
  return {.business_id = t.business_id,
          .action = "stock.transferred",
          .subject = audit::ProductSubject(tx, t.business_id, t.product_id),
          .before = {{from, ThousandthsJson(done.out.balance_after_milli + t.quantity_milli)},
                     {to, ThousandthsJson(done.in.balance_after_milli - t.quantity_milli)}},
          .after = {{from, ThousandthsJson(done.out.balance_after_milli)},
                    {to, ThousandthsJson(done.in.balance_after_milli)}},
          .reason = t.notes.empty() ? std::nullopt : std::optional(t.notes)};
}

Reply TransferStock(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto operation_id = args.text("target_operation_id");
  CheckQuantityBound(args.number("target_quantity"), "la cantidad");
  const TransferRequest request{args.text("target_from_branch_id"), args.text("target_to_branch_id"),
                                ToThousandths(args.number("target_quantity"))};
  // Thrown before db.Write, so a request refused here has not claimed its operation id.
  if (const auto problem = TransferProblem(request)) throw *problem;

  const json answer = ctx.services.db.Write([&](store::Tx& tx) -> json {
    // Must stay ahead of the claim, or a caller without the right could be handed the stored
    // response of someone else's transfer.
    access::Require(tx, ctx.caller, business_id, "inventory.manage");
    // When the id was already used, the first response is returned and nothing below runs, so a
    // retry does not move the stock twice.
    if (auto first = store::ClaimOperation(tx, business_id, operation_id, "transfer_stock")) return first->response;
    // The dereference of quantity_milli is valid because TransferProblem has refused an empty one.
    const Transfer transfer{
        .business_id = business_id,
        .product_id = args.text("target_product_id"),
        .from = workspace::RequireBranch(tx, business_id, request.from_branch_id, workspace::BranchState::kActive),
        .to = workspace::RequireBranch(tx, business_id, request.to_branch_id, workspace::BranchState::kActive),
        .quantity_milli = *request.quantity_milli,
        .notes = Trim(args.text("target_notes")),
        .performed_by = ctx.caller.account_id};
    const auto done = ApplyTransfer(tx, transfer, ShortageRule(tx, business_id));
    const json out = {{"transfer_id", done.transfer_id},
                      {"out_movement_id", done.out.movement_id},
                      {"in_movement_id", done.in.movement_id},
                      {"from_balance", ThousandthsJson(done.out.balance_after_milli)},
                      {"to_balance", ThousandthsJson(done.in.balance_after_milli)},
                      {"unit_cost", CentsJson(done.unit_cost_cents)}};
    audit::Record(tx, ctx.caller, TransferEvent(tx, transfer, done));
    // Stores the same json that is returned, so a repeat answers with the balances of that moment,
    // not the current ones. It uses the tx of the movements and the audit event.
    store::FinishOperation(tx, business_id, operation_id, out);
    return out;
  });
  return Reply::Row(answer);
}

}  // namespace

void RegisterTransfers(rpc::Registry& procedures) {
  // These names must match the strings TransferStock passes to args.text and args.number.
  procedures.Add({"transfer_stock",
                  {{"target_business_id", Type::kUuid},
                   {"target_product_id", Type::kUuid},
                   {"target_from_branch_id", Type::kUuid},
                   {"target_to_branch_id", Type::kUuid},
                   {"target_quantity", Type::kNumber},
                   {"target_notes", Type::kLongText, false},
                   {"target_operation_id", Type::kUuid}},
                  TransferStock});
}

}  // namespace tendalia::inventory
