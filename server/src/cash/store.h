#pragma once
// The cash area's rows as typed values, read by column name in store.cpp and nowhere else.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cash/rules.h"
#include "store/database.h"

namespace tendalia::cash {

struct SessionRow {
  std::string id, branch_id, opened_at;
  std::optional<std::string> closed_at;
  int64_t opening = 0;
};
std::optional<SessionRow> OpenSessionOfBranch(store::Tx& tx, const std::string& business_id,
                                              const std::string& branch_id);
struct CashBranch {
  std::string id, name;
};
std::vector<CashBranch> CashBranches(store::Tx& tx, const std::string& business_id);
std::optional<SessionRow> FindSession(store::Tx& tx, const std::string& business_id, const std::string& session_id);

struct NewSession {
  std::string business_id, branch_id, opened_by, opened_at;
  int64_t opening = 0;
};
// Opens the branch's drawer; false when one is open already.
bool OpenSession(store::Tx& tx, const NewSession& session);

struct NewMovement {
  std::string session_id, type, reason, created_by, created_at;
  int64_t amount = 0;
};
void InsertMovement(store::Tx& tx, const NewMovement& movement);

// The drawer opened by hand, without a sale, and how often that happened in the session.
void InsertDrawerOpening(store::Tx& tx, const std::string& session_id, const std::string& opened_by,
                         const std::string& opened_at);
int64_t DrawerOpenings(store::Tx& tx, const std::string& session_id);

// Everything that moved through the session's drawer from its opening until `until`.
DrawerFlows Flows(store::Tx& tx, const SessionRow& session, const std::string& until);

struct Closing {
  std::string closed_by, closed_at;
  std::optional<std::string> notes;
  int64_t expected = 0, counted = 0;
};
// Closes a session still open; false when it was closed meanwhile.
bool CloseSession(store::Tx& tx, const std::string& session_id, const Closing& closing);

}  // namespace tendalia::cash
