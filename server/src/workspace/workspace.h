#pragma once
// Businesses, their settings and their people.

#include <nlohmann/json.hpp>
#include <string>

#include "api/functions.h"
#include "api/rest.h"
#include "api/rpc.h"
#include "core/context.h"

namespace tendalia::workspace {

struct NewBusiness {
  std::string trade_name;
  std::string legal_name;
  std::string rut;
};

// Creates a business with its first branch "Casa matriz" and makes `account_id` its administrator,
// inside the caller's write transaction. Answers the new business id.
std::string CreateBusiness(store::Connection& conn, const std::string& account_id, const NewBusiness& business);
// Adds (or re-activates) a person's membership with a role.
void AddMember(store::Connection& conn, const std::string& account_id, const std::string& business_id,
               const std::string& role, const std::string& status);
void AddBranch(store::Connection& conn, const std::string& business_id, const std::string& name);

// Procedures, tables and functions of this area.
void Register(rpc::Registry& procedures, rest::Registry& tables, functions::Registry& functions);

}  // namespace tendalia::workspace
