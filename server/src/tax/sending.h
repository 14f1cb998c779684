#pragma once
// Documents reach the tax authority after the writes that record them. Each document's row is its
// place in the queue: recorded `pending` by the sale's or return's own write, signed by the
// Issuer, then claimed by one sender (of however many servers share the database), uploaded in an
// envelope grouping what waits (boletas together, up to the authority's limit; facturas and credit
// notes one per envelope, so that the authority's counts decide each), followed until the
// authority decides. A failed try waits a growing pause and is tried again, never given up. An
// authority that is down, slow or silent holds up only this thread, never a sale.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/sealed.h"
#include "store/database.h"
#include "tax/authority.h"

namespace tendalia::tax {

// The pause before the next try after `attempts` failed ones: `first`, doubling, at most an hour.
std::chrono::milliseconds SendDelay(int64_t attempts, std::chrono::milliseconds first);

class Dispatcher {
 public:
  struct Options {
    std::chrono::milliseconds look_every{15000};
    // How long a claim keeps other senders off a document: past any call's time limit.
    std::chrono::seconds claim_for{300};
    // The first pause after a failure, and before asking for an envelope's decision.
    std::chrono::milliseconds first_pause{30000};
    size_t boletas_per_envelope = 500;  // the authority's limit
  };
  // `addresses` tells where a business's documents go, from its environment ("certification" or
  // "production"). `secret` is the server's, from which the key of the stored certificates comes.
  Dispatcher(store::Database& db, std::string_view secret,
             std::function<AuthorityAddresses(const std::string& environment)> addresses,
             AuthorityClient::Limits limits, Options options);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Once a write that recorded documents has committed and they are signed: send now rather than
  // at the next look.
  void Wake();
  // One envelope sent or one decision asked for, if any was due; answers whether there was.
  bool SendOne(std::stop_token stop);
  bool FollowOne(std::stop_token stop);

 private:
  void Run(std::stop_token stop);
  Sender SenderOf(const std::string& business_id, const std::string& emitter_rut);

  store::Database& db_;
  Sealer sealer_;
  std::function<AuthorityAddresses(const std::string&)> addresses_;
  AuthorityClient client_;
  Options options_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool woken_ = false;
  std::jthread thread_;  // last: starts once everything above is ready, and stops first
};

// A document as `tax list` shows it.
struct SendingEntry {
  std::string business_id, business_name;
  int document_type = 0;
  int64_t folio = 0;
  std::string issued_on, status, created_at;
  int64_t attempts = 0;
  std::optional<std::string> status_detail, next_attempt_at, last_error, track_id, sent_at;
};
// Oldest first; `rejected_only` keeps those the authority rejected.
std::vector<SendingEntry> ListSending(store::Tx& tx, bool rejected_only);

}  // namespace tendalia::tax
