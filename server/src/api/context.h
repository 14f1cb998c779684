#pragma once
// What every request handler works with: the process's services and the request's caller.

#include <string>

#include "auth/jwt.h"
#include "auth/mail.h"
#include "core/config.h"
#include "store/database.h"

namespace tendalia {

struct Caller {
  std::string account_id;  // empty for nobody
  std::string session_id;
  std::string email;
  bool signed_in() const { return !account_id.empty(); }
};

struct Services {
  const Config& config;
  store::Database& db;
  const auth::TokenSigner& signer;
  auth::Mailer& mailer;
};

struct Context {
  Services& services;
  Caller caller;
  std::string user_agent;
  std::string origin;  // the browser's Origin header, where e-mailed links should lead back to
};

}  // namespace tendalia
