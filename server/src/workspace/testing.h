#pragma once
// For tests of other areas: a business to work in, made the way the program makes one.

#include <string>

#include "auth/accounts.h"
#include "workspace/workspace.h"

namespace tendalia::workspace::testing {

// A confirmed account `email` and a business `trade_name` it administers; answers the business id.
inline std::string BusinessWithAdmin(store::Tx& tx, const std::string& email, const std::string& trade_name) {
  const auto account = auth::CreateAccount(tx, email, "Persona", std::string("clave-segura-1"), true);
  return CreateBusiness(tx, account.id, {trade_name, trade_name + " SpA", ""});
}

}  // namespace tendalia::workspace::testing
