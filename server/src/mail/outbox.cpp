#include "mail/outbox.h"

#include <sodium.h>

#include <iostream>
#include <stdexcept>

#include "core/base64url.h"
#include "core/clock.h"
#include "core/ids.h"
#include "mail/rules.h"
#include "mail/store.h"

namespace tendalia::mail {

Outbox::Outbox(store::Database& db, Mailer& mailer, std::string_view secret, Options options)
    : db_(db), mailer_(mailer), key_(crypto_secretbox_KEYBYTES, '\0'), options_(options) {
  constexpr std::string_view kPurpose = "tendalia mail outbox body";
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, key_.size());
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(kPurpose.data()), kPurpose.size());
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
  crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(key_.data()), key_.size());
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

Outbox::~Outbox() {
  thread_.request_stop();
  thread_.join();
  sodium_memzero(key_.data(), key_.size());
}

void Outbox::Queue(store::Tx& tx, const Message& message) const {
  InsertMessage(tx, NewUuid(), message.to, message.subject, Seal(message.text), NowIso());
}

void Outbox::Wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_one();
}

void Outbox::Run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    try {
      while (!stop.stop_requested() && DeliverOne(stop)) {
      }
    } catch (const std::exception& e) {
      // The store was unavailable: nothing is lost, the messages wait for the next look.
      std::cerr << "tendalia-server: mail outbox: " << e.what() << "\n";
    }
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, stop, options_.look_every, [this] { return woken_; });
    woken_ = false;
  }
}

bool Outbox::DeliverOne(std::stop_token stop) {
  const auto now = Clock::now();
  const auto claimed =
      db_.Write([&](store::Tx& tx) { return ClaimNext(tx, ToIso(now), ToIso(now + options_.claim_for)); });
  if (!claimed) return false;
  std::optional<std::string> error;
  try {
    mailer_.Send({claimed->recipient, claimed->subject, Unseal(claimed->sealed_body)}, stop);
  } catch (const std::exception& e) {
    error = e.what();
  }
  db_.Write([&](store::Tx& tx) {
    if (!error) return MarkSent(tx, claimed->id, NowIso());
    const auto delay = RetryDelay(claimed->attempts);
    MarkFailed(tx, claimed->id, *error, delay ? std::optional(ToIso(Clock::now() + *delay)) : std::nullopt);
  });
  if (error) std::cerr << "tendalia-server: mail " << claimed->id << " not delivered: " << *error << "\n";
  return true;
}

std::string Outbox::Seal(std::string_view text) const {
  std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + text.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(box.data());
  randombytes_buf(out, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(text.data()),
                        text.size(), out, reinterpret_cast<const unsigned char*>(key_.data()));
  return Base64UrlEncode(box);
}

std::string Outbox::Unseal(std::string_view sealed) const {
  const auto box = Base64UrlDecode(sealed);
  constexpr size_t kOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  if (!box || box->size() < kOverhead) throw std::runtime_error("the message body is damaged");
  std::string text(box->size() - kOverhead, '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(box->data());
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(text.data()), in + crypto_secretbox_NONCEBYTES,
                                 box->size() - crypto_secretbox_NONCEBYTES, in,
                                 reinterpret_cast<const unsigned char*>(key_.data())) != 0) {
    throw std::runtime_error("the message body was sealed with another secret");
  }
  return text;
}

}  // namespace tendalia::mail
