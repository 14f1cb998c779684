/*
 * Answers the cash drawer procedures by joining the drawer rules, the stored rows and the audit
 * trail. A handler reads its arguments, then runs its database work inside one Read or Write
 * callback, where the permission check comes first. Writing handlers record an audit event through
 * the same tx as the change itself. Movements and drawer openings also carry an operation id,
 * claimed before the work and finished after it, so a repeated request does not add a second row.
 * Refusals are thrown from wherever the problem is found and leave the callback early.
 */
#include "access/rights.h"
#include "audit/audit.h"
#include "cash/cash.h"
#include "cash/rules.h"
#include "cash/store.h"
#include "core/amounts.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/text.h"
#include "store/operations.h"
#include "workspace/branches.h"

namespace tendalia::cash {
namespace {

using nlohmann::json;
using rpc::Args;
using rpc::Reply;
using rpc::Type;

// The drawer is the cashier's: whoever may sell may open, move and close it.
void Allowed(store::Tx& tx, const Caller& caller, const std::string& business_id) {
  access::Require(tx, caller, business_id, "sales.create");
}

// Converts to cents and leaves the judgement to AmountProblem, which also rejects an empty
// conversion, so the dereference at the end is reached only with a value. With must_move set, 0 is
// refused; otherwise 0 passes.
int64_t Amount(const Args& args, const char* name, bool must_move) {
  CheckAmountBound(args.number(name), "el monto");
  const auto cents = ToCents(args.number(name));
  if (const auto problem = AmountProblem(cents, must_move)) throw Refusal("INVALID_AMOUNT", *problem);
  return *cents;
}

// What a cash event is about: the branch's drawer, as the cash screen shows it.
audit::Subject DrawerOf(store::Tx& tx, const std::string& business_id, const std::string& branch_id) {
  // The subject is identified by the branch and not by the session, so events from successive
  // sessions of one drawer share the same subject id.
  return {"cash", branch_id, "Caja de " + audit::BranchName(tx, business_id, branch_id)};
}

// Gives callers a session that belongs to the business and is still open at the time of the read.
// Close still has to check its update, because the row may change between the two.
SessionRow RequireOpen(store::Tx& tx, const std::string& business_id, const std::string& session_id) {
  auto session = FindSession(tx, business_id, session_id);
  if (!session) throw Refusal("CASH_SESSION_NOT_FOUND", "la caja no existe.");
  if (session->closed_at) throw Refusal("CASH_SESSION_CLOSED", "la caja ya está cerrada.");
  return *session;
}

Reply GetCurrent(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto branch_id = args.text("target_branch_id");
  return ctx.services.db.Read([&](store::Tx& tx) {
    Allowed(tx, ctx.caller, business_id);
    json rows = json::array();
    // Without an open session the array stays empty, which is how the reply says that the drawer
    // is closed.
    if (const auto s = OpenSessionOfBranch(tx, business_id, branch_id)) {
      rows.push_back({{"id", s->id},
                      {"opening_amount", CentsJson(s->opening)},
                      {"expected_amount", CentsJson(ExpectedCash(Flows(tx, *s, NowIso())))},
                      {"opened_at", s->opened_at},
                      {"drawer_openings", DrawerOpenings(tx, s->id)}});
    }
    return Reply::Rows(std::move(rows));
  });
}

Reply ListCashBranches(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  return ctx.services.db.Read([&](store::Tx& tx) {
    Allowed(tx, ctx.caller, business_id);
    json rows = json::array();
    // The order comes from the query, with active branches first, and is kept in the reply.
    for (const auto& b : CashBranches(tx, business_id)) rows.push_back({{"id", b.id}, {"name", b.name}});
    return Reply::Rows(std::move(rows));
  });
}

Reply Open(Context& ctx, const Args& args) {
  // Everything is read before the transaction, so an unusable opening amount is refused without
  // starting a write.
  const NewSession session{.business_id = args.text("target_business_id"),
                           .branch_id = args.text("target_branch_id"),
                           .opened_by = ctx.caller.account_id,
                           .opened_at = NowIso(),
                           .opening = Amount(args, "target_opening_amount", false)};
  ctx.services.db.Write([&](store::Tx& tx) {
    Allowed(tx, ctx.caller, session.business_id);
    // Only an active branch can open a drawer, even though the branch list may also show an
    // inactive one whose session is still open.
    workspace::RequireBranch(tx, session.business_id, session.branch_id, workspace::BranchState::kActive);
    // A false result means that another session is open for the branch, including one opened by a
    // concurrent request. Throwing here also skips the audit record.
    if (!OpenSession(tx, session)) {
      throw Refusal("CASH_SESSION_ALREADY_OPEN", "la caja de esta sucursal ya está abierta.");
    }
    audit::Record(tx, ctx.caller,
                  {session.business_id,
                   "cash.session_opened",
                   DrawerOf(tx, session.business_id, session.branch_id),
                   {},
                   {{"opening_amount", CentsJson(session.opening)}}});
  });
  return Reply::Nothing();
}

Reply RegisterMovement(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto operation_id = args.text("target_operation_id");
  // The session id stays blank and the amount 0 until their checks have passed; both are filled in
  // before the insert.
  NewMovement movement{.session_id = "",
                       .type = args.text("target_type"),
                       .reason = Trim(args.text("target_reason")),
                       .created_by = ctx.caller.account_id,
                       .created_at = NowIso(),
                       .amount = 0};
  // The hand movement sums count just these two types, so a row with another type would be stored
  // yet change no total.
  if (!IsMovementType(movement.type)) throw Refusal("INVALID_INPUT", "el tipo debe ser income o expense.");
  if (movement.reason.empty() || movement.reason.size() > kMaxReasonBytes) {
    throw Refusal("INVALID_REASON", "indica un motivo.");
  }
  movement.amount = Amount(args, "target_amount", true);
  ctx.services.db.Write([&](store::Tx& tx) {
    Allowed(tx, ctx.caller, business_id);
    // This return leaves only the callback. The handler then sends its usual empty reply, so the
    // caller sees a repeated operation as a success. Claiming before RequireOpen keeps that true
    // after the session has closed.
    if (store::ClaimOperation(tx, business_id, operation_id, "register_cash_movement")) return;
    // The session id sent by the caller is used only after it has been found under this business,
    // since the movement row itself does not name a business.
    movement.session_id = RequireOpen(tx, business_id, args.text("target_session_id")).id;
    InsertMovement(tx, movement);
    // The lookup for the branch id is dereferenced directly because RequireOpen has just found the
    // same session in this transaction.
    audit::Record(tx, ctx.caller,
                  {business_id,
                   "cash.movement_registered",
                   DrawerOf(tx, business_id, FindSession(tx, business_id, movement.session_id)->branch_id),
                   {},
                   {{"type", movement.type}, {"amount", CentsJson(movement.amount)}},
                   movement.reason});
    store::FinishOperation(tx, business_id, operation_id, json::object());
  });
  return Reply::Nothing();
}

// The pulse itself comes from the till's printer; the server keeps the record of it, on the open
// session, so that cash missing at closing can be set against who opened the drawer and when.
Reply OpenDrawer(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto operation_id = args.text("target_operation_id");
  ctx.services.db.Write([&](store::Tx& tx) {
    Allowed(tx, ctx.caller, business_id);
    // The operation name differs from the one used for movements, which keeps the two kinds of
    // request apart in the claims.
    if (store::ClaimOperation(tx, business_id, operation_id, "open_cash_drawer")) return;
    const auto session = RequireOpen(tx, business_id, args.text("target_session_id"));
    // Adds a row without an amount, so opening the drawer raises the session's count of openings
    // and leaves the expected cash unchanged.
    InsertDrawerOpening(tx, session.id, ctx.caller.account_id, NowIso());
    audit::Record(tx, ctx.caller,
                  {business_id, "cash.drawer_opened", DrawerOf(tx, business_id, session.branch_id), {}, {}});
    store::FinishOperation(tx, business_id, operation_id, json::object());
  });
  return Reply::Nothing();
}

Reply Close(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto notes = Trim(args.text("target_notes"));
  // The closing time is fixed here and used again below as the end of the summed period. The
  // expected amount is still 0 at this point, since it needs the session row.
  Closing closing{.closed_by = ctx.caller.account_id,
                  .closed_at = NowIso(),
                  .notes = notes.empty() ? std::nullopt : std::optional<std::string>(notes.substr(0, 500)),
                  .counted = Amount(args, "target_counted_amount", false)};
  ctx.services.db.Write([&](store::Tx& tx) {
    Allowed(tx, ctx.caller, business_id);
    const auto session = RequireOpen(tx, business_id, args.text("target_session_id"));
    // Must run before CloseSession, which stores this figure and the difference derived from it.
    closing.expected = ExpectedCash(Flows(tx, session, closing.closed_at));
    // The update itself checks that the session is still open, so of two closings that both passed
    // RequireOpen only one can succeed, and the other is refused without an audit event.
    if (!CloseSession(tx, session.id, closing)) throw Refusal("CASH_SESSION_CLOSED", "la caja ya está cerrada.");
    audit::Record(tx, ctx.caller,
                  {business_id,
                   "cash.session_closed",
                   DrawerOf(tx, business_id, session.branch_id),
                   {},
                   {{"expected_amount", CentsJson(closing.expected)},
                    {"counted_amount", CentsJson(closing.counted)},
                    {"difference_amount", CentsJson(closing.counted - closing.expected)}},
                   closing.notes});
  });
  // The callback captured closing by reference, so the expected amount set inside it is available
  // here. Counting 4840000 against 4850000 expected gives a difference of -10000.
  return Reply::Rows(json::array({{{"difference_amount", CentsJson(closing.counted - closing.expected)},
                                   {"expected_amount", CentsJson(closing.expected)},
                                   {"counted_amount", CentsJson(closing.counted)}}}));
}

}  // namespace

// Binds each public procedure name to its declared arguments and handler. A new argument has to be
// declared here under exactly the name the handler asks for.
void Register(rpc::Registry& procedures) {
  procedures.Add({"get_current_cash_session",
                  {{"target_business_id", Type::kUuid}, {"target_branch_id", Type::kUuid}},
                  GetCurrent});
  procedures.Add({"list_cash_branches", {{"target_business_id", Type::kUuid}}, ListCashBranches});
  procedures.Add({"open_cash_session",
                  {{"target_business_id", Type::kUuid},
                   {"target_branch_id", Type::kUuid},
                   {"target_opening_amount", Type::kNumber}},
                  Open});
  procedures.Add({"register_cash_movement",
                  {{"target_business_id", Type::kUuid},
                   {"target_session_id", Type::kUuid},
                   {"target_type", Type::kText},
                   {"target_amount", Type::kNumber},
                   {"target_reason", Type::kLongText},
                   {"target_operation_id", Type::kUuid}},
                  RegisterMovement});
  procedures.Add(
      {"open_cash_drawer",
       {{"target_business_id", Type::kUuid}, {"target_session_id", Type::kUuid}, {"target_operation_id", Type::kUuid}},
       OpenDrawer});
  procedures.Add({"close_cash_session",
                  {{"target_business_id", Type::kUuid},
                   {"target_session_id", Type::kUuid},
                   {"target_counted_amount", Type::kNumber},
                   {"target_notes", Type::kLongText, false}},
                  Close});
}

}  // namespace tendalia::cash
