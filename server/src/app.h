#pragma once
// One server process: its settings, its store, its services and its HTTP listener.

#include <memory>

#include "api/functions.h"
#include "api/rest.h"
#include "api/rpc.h"
#include "api/storage.h"
#include "core/context.h"

namespace tendalia {

class Sealer;
namespace mail {
class Mailer;
class Outbox;
}  // namespace mail
namespace tax {
class Issuer;
class Dispatcher;
}  // namespace tax
namespace payments {
class Processor;
class FollowUp;
}  // namespace payments

class App {
 public:
  // Opens the store (migrating it), loads or makes the token-signing secret, opens the mailer and
  // starts the outbox's sender, the signing of due tax documents and, for a processor that can be asked, the follow-up
  // of pending charges (both stopped when the App ends).
  explicit App(Config config);
  ~App();

  Services& services() { return *services_; }
  store::Database& db() { return *db_; }
  const storage::Registry& buckets() const { return buckets_; }

  // Runs a procedure as `caller`, with the same checks as a request over HTTP.
  rpc::Reply Invoke(const Caller& caller, const std::string& procedure, const nlohmann::json& args);

  // Serves until Stop() or a signal; answers false when the address could not be bound.
  bool Listen();
  void Stop();

 private:
  Config config_;
  std::unique_ptr<store::Database> db_;
  std::unique_ptr<auth::TokenSigner> signer_;
  std::unique_ptr<mail::Mailer> mailer_;
  std::unique_ptr<mail::Outbox> outbox_;          // after the mailer and store it uses, so it stops first
  std::unique_ptr<tax::Dispatcher> tax_sending_;  // before the Issuer, which wakes it
  std::unique_ptr<tax::Issuer> tax_;              // after the store it uses
  std::unique_ptr<Sealer> receipt_tokens_;
  std::unique_ptr<Services> services_;
  rpc::Registry procedures_;
  rest::Registry tables_;
  functions::Registry functions_;
  storage::Registry buckets_;
  std::shared_ptr<payments::Processor> payments_;
  std::unique_ptr<payments::FollowUp> payment_follow_up_;  // after the processor and store it uses
  struct Http;
  std::unique_ptr<Http> http_;
};

}  // namespace tendalia
