#pragma once
// Asking a processor again about its pending charges, on a thread of its own: a confirmation the
// processor sent and the server never received (a network fault, the server down) would otherwise
// leave a paid charge pending for good. Several servers on one database ask about each charge once.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "payments/processor.h"
#include "store/database.h"

namespace tendalia::payments {

class FollowUp {
 public:
  // Starts asking, every `look_every`, about the processor's charges that are due.
  FollowUp(store::Database& db, std::shared_ptr<const Processor> processor,
           std::chrono::milliseconds look_every = std::chrono::seconds(60));
  ~FollowUp();  // stops the thread; a question in flight finishes first (within its time limit)
  FollowUp(const FollowUp&) = delete;
  FollowUp& operator=(const FollowUp&) = delete;

 private:
  void Run(std::stop_token stop);

  store::Database& db_;
  std::shared_ptr<const Processor> processor_;
  std::chrono::milliseconds look_every_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;  // last: starts once everything above is ready, and stops first
};

}  // namespace tendalia::payments
