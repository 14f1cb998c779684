#pragma once
// Businesses, their settings and their people.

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

// Procedures, tables and functions of this area.
void Register(rpc::Registry& procedures, rest::Registry& tables, functions::Registry& functions);

}  // namespace tendalia::workspace
