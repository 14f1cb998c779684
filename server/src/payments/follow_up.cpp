/*
 * Runs a loop on its own thread that asks about due charges at once, then again after each pause,
 * until the destructor requests a stop.
 */
#include "payments/follow_up.h"

#include <iostream>

#include "core/clock.h"
#include "payments/charges.h"

namespace tendalia::payments {

FollowUp::FollowUp(store::Database& db, std::shared_ptr<const Processor> processor,
                   std::chrono::milliseconds look_every)
    : db_(db), processor_(std::move(processor)), look_every_(look_every) {
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

FollowUp::~FollowUp() {
  thread_.request_stop();
  wake_.notify_all();
}

void FollowUp::Run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    try {
      AskDueCharges(db_, *processor_, Clock::now());
    } catch (const std::exception& e) {
      // The store was unavailable: the charges stay due for the next look.
      std::cerr << "tendalia-server: payment follow-up: " << e.what() << "\n";
    }
    std::unique_lock lock(mutex_);
    // The predicate stays false, so only a stop request or the end of the pause ends the wait; a
    // stray wake-up starts no early round.
    wake_.wait_for(lock, stop, look_every_, [] { return false; });
  }
}

}  // namespace tendalia::payments
