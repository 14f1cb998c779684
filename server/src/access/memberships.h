#pragma once
// The people of a business as the memberships table keeps them. Other areas add and list members
// through here; only rights.h decides what a membership allows.

#include <optional>
#include <string>
#include <vector>

#include "store/database.h"

namespace tendalia::access {

struct Member {
  std::string membership_id;
  std::string account_id;
  std::string role;
  std::string status;  // "active" or "invited"
  std::string created_at;
};

// Adds a membership inside the caller's write; a second one for the same account and business
// throws store::UniqueViolation.
void AddMembership(store::Tx& tx, const std::string& account_id, const std::string& business_id,
                   const std::string& role, const std::string& status);
// Whether the account belongs to any business, in any state.
bool HasAnyMembership(store::Tx& tx, const std::string& account_id);
// The account's membership of one business, in any state.
std::optional<Member> MembershipOf(store::Tx& tx, const std::string& account_id, const std::string& business_id);
// Every membership of the business, oldest first.
std::vector<Member> Members(store::Tx& tx, const std::string& business_id);
// Ends a membership (the person leaves the business); answers whether there was one.
bool RemoveMembership(store::Tx& tx, const std::string& membership_id);
// An invitation becomes a membership once its link is followed.
void ActivateInvitedMemberships(store::Tx& tx, const std::string& account_id);

}  // namespace tendalia::access
