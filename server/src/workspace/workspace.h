#pragma once
// Businesses, their settings and their people.

#include <optional>
#include <string>

#include "api/functions.h"
#include "api/rest.h"
#include "api/rpc.h"
#include "core/context.h"
#include "workspace/rules.h"

namespace tendalia::workspace {

// Creates a business with its first branch "Casa matriz" and makes `account_id` its administrator,
// inside the caller's write. Refuses names NewBusinessProblem refuses (the RUT may be empty).
// Answers the new business id.
std::string CreateBusiness(store::Tx& tx, const std::string& account_id, const NewBusiness& business);
void AddBranch(store::Tx& tx, const std::string& business_id, const std::string& name);

// The e-mailed "No conozco este negocio" link of a person added to a business. Opening it reads
// only: the business's name while the link can still remove the membership, else nothing.
std::optional<std::string> DeclineLinkBusiness(Services& services, const std::string& token);
// Following it (the page's button) removes the membership, once: the business's name, or nothing
// when the link was already used, has expired or its membership is gone.
std::optional<std::string> FollowDeclineLink(Services& services, const std::string& token);

// Procedures, tables and functions of this area.
void Register(rpc::Registry& procedures, rest::Registry& tables, functions::Registry& functions);

}  // namespace tendalia::workspace
