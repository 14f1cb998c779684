#pragma once
// Who may do what in which business, asked before any work is done and inside the same
// transaction as that work, so a membership removed meanwhile cannot let a write through.

#include <string>
#include <vector>

#include "core/context.h"

namespace tendalia::access {

struct Membership {
  std::string business_id;
  std::string role;
  std::string created_at;
};

// The caller's active memberships (none for nobody), oldest first.
std::vector<Membership> ActiveMemberships(store::Tx& tx, const Caller& caller);

// Throws Forbidden unless the caller is an active member of the business holding `code`
// (an empty code asks only for membership). Answers the caller's role there.
std::string Require(store::Tx& tx, const Caller& caller, const std::string& business_id, const std::string& code);

// The businesses where the caller holds `code` (any membership when the code is empty).
std::vector<std::string> BusinessesWith(store::Tx& tx, const Caller& caller, const std::string& code);

}  // namespace tendalia::access
