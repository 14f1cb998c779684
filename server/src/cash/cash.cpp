/*
 * Keeps a branch's cash drawer as a session row: opened with a starting amount, changed by hand
 * movements, and closed against a counted amount. The handlers check amounts and texts first, then
 * take a connection, start a write transaction where they change data, and require the right to
 * sell before reading or writing any cash row. Money is held as whole cents and turned back into
 * JSON amounts only in replies. Work on an existing session goes through RequireOpen, while both
 * the current view and the closing take their expected cash from the same query. Register at the
 * end binds the handlers to their procedure names.
 */
#include "cash/cash.h"

#include "access/rights.h"
#include "core/amounts.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/ids.h"
#include "core/text.h"
#include "store/operations.h"

namespace tendalia::cash {
namespace {

using nlohmann::json;
using rpc::Args;
using rpc::Reply;
using rpc::Type;
using store::Transaction;

// Rows are read by position, and this column order differs from kSession: here the opening amount
// is column 1, there it is column 2. Changing either list means changing the indexes in GetCurrent
// or RequireOpen.
constexpr const char* kOpenSessionOfBranch =
    "SELECT id, opening_cents, opened_at FROM cash_sessions WHERE branch_id = $1 AND business_id = $2 AND closed_at "
    "IS NULL";
constexpr const char* kSession =
    "SELECT id, branch_id, opening_cents, opened_at, closed_at FROM cash_sessions WHERE id = $1 AND business_id = $2";
constexpr const char* kActiveBranch = "SELECT 1 FROM branches WHERE id = $1 AND business_id = $2 AND is_active = TRUE";
constexpr const char* kOpen =
    "INSERT INTO cash_sessions (id, business_id, branch_id, opening_cents, opened_by, opened_at) "
    "VALUES ($1, $2, $3, $4, $5, $6)";
// The movement row names only its session, not the business, so the session must have been looked
// up under the caller's business before this runs.
constexpr const char* kMovement =
    "INSERT INTO cash_movements (id, session_id, type, amount_cents, reason, created_by, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7)";
// The closed_at condition makes an already closed session match no row, so the figures of its
// first closing stay as they were written.
constexpr const char* kClose =
    "UPDATE cash_sessions SET closed_at = $2, closed_by = $3, expected_cents = $4, counted_cents = $5, "
    "difference_cents = $6, notes = $7 WHERE id = $1 AND closed_at IS NULL";
// Opening amount, plus incomes less expenses, plus the cash kept for the branch's sales made while
// the drawer was open, less the cash given back for returns and cancellations of those sales.
constexpr const char* kExpected =
    "SELECT $2 + "
    "COALESCE((SELECT SUM(CASE WHEN type = 'income' THEN amount_cents ELSE -amount_cents END) FROM cash_movements "
    "WHERE session_id = $1), 0) + "
    "COALESCE((SELECT SUM(cash_cents) FROM sales WHERE branch_id = $3 AND sold_at >= $4 AND sold_at <= $5), 0) - "
    "COALESCE((SELECT SUM(r.cash_cents) FROM sale_refunds r JOIN sales s ON s.id = r.sale_id WHERE s.branch_id = $3 "
    "AND s.sold_at >= $4 AND s.sold_at <= $5 AND r.created_at <= $5), 0)";

// The query has no outer FROM, so it yields exactly one row and at(0) holds even for a session
// without movements or sales, where the COALESCEs turn empty sums into 0. Opening 5000000 with
// 100000 of income and 250000 of expense gives 4850000.
int64_t Expected(store::Connection& conn, const std::string& session_id, int64_t opening, const std::string& branch_id,
                 const std::string& opened_at, const std::string& until) {
  return conn.query(kExpected, {session_id, opening, branch_id, opened_at, until}).rows.at(0).integer(0);
}

// Turns a typed amount into cents, so 12.50 becomes 1250. With positive set, zero is refused as
// well; without it zero passes, as a drawer may open empty or be counted empty.
int64_t Amount(const Args& args, const char* name, bool positive) {
  CheckAmountBound(args.number(name), "el monto");
  const auto cents = ToCents(args.number(name));
  // The empty result of ToCents is tested first, since the comparisons after it dereference the
  // value.
  if (!cents || *cents < 0 || (positive && *cents == 0)) {
    throw Refusal("INVALID_AMOUNT", positive ? "el monto debe ser mayor que cero." : "el monto no puede ser negativo.");
  }
  return *cents;
}

// Replies with an empty array when the branch has no open session, so a closed drawer is an
// ordinary answer and not a refusal. The expected amount is worked out afresh up to the present
// moment on each call.
Reply GetCurrent(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto branch_id = args.text("target_branch_id");
  auto conn = ctx.services.db.acquire();
  access::Require(*conn, ctx.caller, business_id, "sales.create");
  json rows = json::array();
  for (const auto& s : conn->query(kOpenSessionOfBranch, {branch_id, business_id}).rows) {
    rows.push_back(
        {{"id", s.text(0)},
         {"opening_amount", CentsJson(s.integer(1))},
         {"expected_amount", CentsJson(Expected(*conn, s.text(0), s.integer(1), branch_id, s.text(2), NowIso()))},
         {"opened_at", s.text(2)}});
  }
  return Reply::Rows(std::move(rows));
}

// The branch must belong to the business and be active. The permission check, the branch check and
// the insert share one write transaction, which takes effect only at the commit.
Reply Open(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto branch_id = args.text("target_branch_id");
  const int64_t opening = Amount(args, "target_opening_amount", false);
  auto conn = ctx.services.db.acquire();
  Transaction tx(*conn, Transaction::Mode::kWrite);
  store::Tx view(*conn);
  access::Require(*conn, ctx.caller, business_id, "sales.create");
  if (conn->query(kActiveBranch, {branch_id, business_id}).rows.empty()) {
    throw Refusal("INVALID_BRANCH", "la sucursal no existe o no está activa.");
  }
  // There is no lookup for an open session beforehand: the insert is tried, and the database's
  // unique rule decides between two tills opening at once. The loser gets a refusal it can show.
  try {
    conn->query(kOpen, {NewUuid(), business_id, branch_id, opening, ctx.caller.account_id, NowIso()});
  } catch (const store::UniqueViolation&) {
    throw Refusal("CASH_SESSION_ALREADY_OPEN", "la caja de esta sucursal ya está abierta.");
  }
  tx.commit();
  return Reply::Nothing();
}

struct OpenSession {
  std::string id, branch_id, opened_at;
  int64_t opening;
};

// Searches by session and business together, so a session of another business is reported as not
// found. A value in closed_at, column 4, marks the session as closed.
OpenSession RequireOpen(store::Connection& conn, const std::string& business_id, const std::string& session_id) {
  const auto found = conn.query(kSession, {session_id, business_id});
  if (found.rows.empty()) throw Refusal("CASH_SESSION_NOT_FOUND", "la caja no existe.");
  const auto& s = found.rows[0];
  if (!s.is_null(4)) throw Refusal("CASH_SESSION_CLOSED", "la caja ya está cerrada.");
  return {s.text(0), s.text(1), s.text(3), s.integer(2)};
}

// Type, reason and amount are checked before a connection is taken. The amount is stored positive
// for both types, and the sign is applied only when the expected cash is summed.
Reply RegisterMovement(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto type = args.text("target_type");
  const auto reason = Trim(args.text("target_reason"));
  // The expected-cash query subtracts every type other than income, so an unknown type let through
  // here would count as an expense.
  if (type != "income" && type != "expense") throw Refusal("INVALID_INPUT", "el tipo debe ser income o expense.");
  // The limit is in bytes after trimming, so accented letters in UTF-8 use up more than one each.
  if (reason.empty() || reason.size() > 500) throw Refusal("INVALID_REASON", "indica un motivo.");
  const int64_t amount = Amount(args, "target_amount", true);
  auto conn = ctx.services.db.acquire();
  Transaction tx(*conn, Transaction::Mode::kWrite);
  store::Tx view(*conn);
  access::Require(*conn, ctx.caller, business_id, "sales.create");
  const auto operation_id = args.text("target_operation_id");
  // The claim comes before the session lookup, so an operation already handled gets the same empty
  // reply even if the drawer has been closed since, and no second movement is inserted.
  if (store::ClaimOperation(view, business_id, operation_id, "register_cash_movement")) return Reply::Nothing();
  const auto session = RequireOpen(*conn, business_id, args.text("target_session_id"));
  conn->query(kMovement, {NewUuid(), session.id, type, amount, reason, ctx.caller.account_id, NowIso()});
  // Finished in the same transaction as the insert, so the movement and the mark that it was done
  // are committed together.
  store::FinishOperation(view, business_id, operation_id, json::object());
  tx.commit();
  return Reply::Nothing();
}

// Stores the expected and counted cash next to their difference, and replies with the same three
// figures.
Reply Close(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const int64_t counted = Amount(args, "target_counted_amount", false);
  const auto notes = Trim(args.text("target_notes"));
  auto conn = ctx.services.db.acquire();
  Transaction tx(*conn, Transaction::Mode::kWrite);
  store::Tx view(*conn);
  access::Require(*conn, ctx.caller, business_id, "sales.create");
  const auto session = RequireOpen(*conn, business_id, args.text("target_session_id"));
  // One timestamp serves as both the end of the summed period and the stored closing time, so the
  // saved expected amount matches the saved period.
  const std::string now = NowIso();
  const int64_t expected = Expected(*conn, session.id, session.opening, session.branch_id, session.opened_at, now);
  // The difference is counted less expected: 4840000 counted against 4850000 expected stores
  // -10000, a shortage, while a surplus is positive. Blank notes are stored as null.
  conn->query(kClose, {session.id, now, ctx.caller.account_id, expected, counted, counted - expected,
                       notes.empty() ? store::Param(nullptr) : store::Param(notes.substr(0, 500))});
  tx.commit();
  return Reply::Rows(json::array({{{"difference_amount", CentsJson(counted - expected)},
                                   {"expected_amount", CentsJson(expected)},
                                   {"counted_amount", CentsJson(counted)}}}));
}

}  // namespace

// The argument names declared here must match the strings the handlers read, as nothing else ties
// the two together.
void Register(rpc::Registry& procedures) {
  procedures.Add({"get_current_cash_session",
                  {{"target_business_id", Type::kUuid}, {"target_branch_id", Type::kUuid}},
                  GetCurrent});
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
  procedures.Add({"close_cash_session",
                  {{"target_business_id", Type::kUuid},
                   {"target_session_id", Type::kUuid},
                   {"target_counted_amount", Type::kNumber},
                   {"target_notes", Type::kLongText, false}},
                  Close});
}

}  // namespace tendalia::cash
