/*
 * Runs the cash statements and turns their rows into the typed values used by the handlers.
 * Lookups return an empty optional when nothing matches, and the guarded writes report through the
 * number of changed rows whether they took effect. Every function works on the caller's
 * transaction and leaves committing to the caller.
 */
#include "cash/store.h"

#include "cash/cash.h"
#include "cash/sql.h"
#include "core/ids.h"
#include "sales/store.h"

namespace tendalia::cash {
namespace {

// Shared by both session lookups, so their statements must select the same column names. Only the
// first row is used.
std::optional<SessionRow> FirstSession(const store::Result& found) {
  if (found.rows.empty()) return std::nullopt;
  const auto& r = found.rows[0];
  return SessionRow{r.text("id"), r.text("branch_id"), r.text("opened_at"), r.optional_text("closed_at"),
                    r.integer("opening_cents")};
}

}  // namespace

std::optional<SessionRow> OpenSessionOfBranch(store::Tx& tx, const std::string& business_id,
                                              const std::string& branch_id) {
  return FirstSession(tx.query(sql::kOpenSessionOfBranch, {branch_id, business_id}));
}

std::vector<CashBranch> CashBranches(store::Tx& tx, const std::string& business_id) {
  std::vector<CashBranch> out;
  for (const auto& r : tx.query(sql::kCashBranches, {business_id}).rows) out.push_back({r.text("id"), r.text("name")});
  return out;
}

bool HasOpenSession(store::Tx& tx, const std::string& business_id, const std::string& branch_id) {
  return OpenSessionOfBranch(tx, business_id, branch_id).has_value();
}

std::optional<SessionRow> FindSession(store::Tx& tx, const std::string& business_id, const std::string& session_id) {
  return FirstSession(tx.query(sql::kSession, {session_id, business_id}));
}

bool OpenSession(store::Tx& tx, const NewSession& s) {
  // A conflict with an open session inserts nothing and raises no error, so 0 changes means that
  // the drawer was already open.
  return tx.query(sql::kOpen, {NewUuid(), s.business_id, s.branch_id, s.opening, s.opened_by, s.opened_at}).changes ==
         1;
}

void InsertMovement(store::Tx& tx, const NewMovement& m) {
  tx.query(sql::kMovement, {NewOrderedUuid(), m.session_id, m.type, m.amount, m.reason, m.created_by, m.created_at});
}

void InsertDrawerOpening(store::Tx& tx, const std::string& session_id, const std::string& opened_by,
                         const std::string& opened_at) {
  tx.query(sql::kDrawerOpening, {NewOrderedUuid(), session_id, opened_by, opened_at});
}

int64_t DrawerOpenings(store::Tx& tx, const std::string& session_id) {
  // A COUNT without grouping always returns one row, so at(0) holds even when there were no
  // openings.
  return tx.query(sql::kDrawerOpenings, {session_id}).rows.at(0).integer("openings");
}

// Hand movements are summed by session, while sales and refunds are looked up by branch between
// the opening time and until, as sales are tied to the drawer only through those two.
DrawerFlows Flows(store::Tx& tx, const SessionRow& session, const std::string& until) {
  const auto hand = tx.query(sql::kHandMovements, {session.id}).rows.at(0);
  return {.opening = session.opening,
          .income = hand.integer("income"),
          .expense = hand.integer("expense"),
          .sales_cash = sales::CashTaken(tx, session.branch_id, session.opened_at, until),
          .refunded_cash = sales::CashRefunded(tx, session.branch_id, session.opened_at, until)};
}

bool CloseSession(store::Tx& tx, const std::string& session_id, const Closing& c) {
  // Absent notes are written as SQL null, not as an empty text.
  const store::Param notes = c.notes ? store::Param(*c.notes) : store::Param(nullptr);
  // The stored difference is derived here from the two amounts, so a caller cannot pass one that
  // disagrees with them. No changed row means the session was no longer open.
  return tx.query(sql::kClose,
                  {session_id, c.closed_at, c.closed_by, c.expected, c.counted, c.counted - c.expected, notes})
             .changes == 1;
}

}  // namespace tendalia::cash
