#include "mail/outbox.h"

#include <iostream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/base64url.h"
#include "core/clock.h"
#include "core/ids.h"
#include "mail/rules.h"
#include "mail/store.h"

namespace tendalia::mail {

Outbox::Outbox(store::Database& db, Mailer& mailer, std::string_view secret, Options options)
    : db_(db), mailer_(mailer), sealer_(secret, "tendalia mail outbox body"), options_(options) {
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

Outbox::~Outbox() {
  thread_.request_stop();
  thread_.join();
}

namespace {

// Attachments wait in the outbox as one sealed JSON array, their bytes in base64url.
std::string AttachmentsText(const std::vector<Attachment>& attachments) {
  auto out = nlohmann::json::array();
  for (const auto& a : attachments) {
    out.push_back({{"filename", a.filename}, {"content_type", a.content_type}, {"bytes", Base64UrlEncode(a.bytes)}});
  }
  return out.dump();
}

std::vector<Attachment> AttachmentsOf(const std::string& text) {
  std::vector<Attachment> out;
  for (const auto& a : nlohmann::json::parse(text)) {
    const auto bytes = Base64UrlDecode(a.at("bytes").get<std::string>());
    if (!bytes) throw std::runtime_error("a queued attachment is damaged");
    out.push_back({a.at("filename").get<std::string>(), a.at("content_type").get<std::string>(), *bytes});
  }
  return out;
}

}  // namespace

void Outbox::Queue(store::Tx& tx, const Message& message) const {
  InsertMessage(
      tx, NewUuid(), message.to, message.subject, sealer_.Seal(message.text), NowIso(),
      message.attachments.empty() ? std::nullopt : std::optional(sealer_.Seal(AttachmentsText(message.attachments))));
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
    Message message{claimed->recipient, claimed->subject, sealer_.Unseal(claimed->sealed_body)};
    if (claimed->sealed_attachments) message.attachments = AttachmentsOf(sealer_.Unseal(*claimed->sealed_attachments));
    mailer_.Send(message, stop);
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

}  // namespace tendalia::mail
