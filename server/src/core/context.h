#pragma once
// What every request handler works with: the process's services and the request's caller. It
// sits at the bottom of the layers so that rights, areas and the protocol adapters all build on
// it without including each other.

#include <functional>
#include <string>

#include "core/config.h"
#include "store/database.h"

namespace tendalia {

class Sealer;
namespace auth {
class TokenSigner;
}  // namespace auth
namespace mail {
class Outbox;
}  // namespace mail
namespace tax {
class Issuer;
}  // namespace tax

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
  // Queue(tx, message) inside the write that causes a message, Wake() once it has committed.
  mail::Outbox& mail;
  // Who a bearer token names (nobody for an empty one); the transport asks it without knowing
  // how accounts and sessions are kept. Throws an Error for a token that is not valid.
  std::function<Caller(Services&, const std::string& bearer)> authenticate;
  // Signs the tax documents a write recorded, once it has committed (none in programs that issue none).
  tax::Issuer* tax = nullptr;
  // Seals the tokens of receipts' public addresses (none in programs that share no receipt).
  const Sealer* receipt_tokens = nullptr;
};

struct Context {
  Services& services;
  Caller caller;
  std::string user_agent;
  std::string origin;            // the browser's Origin header, where e-mailed links should lead back to
  std::string client_address{};  // the sender, for per-sender limits (http/client_address.h)
};

}  // namespace tendalia
