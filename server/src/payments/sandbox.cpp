/*
 * Plays both sides of a payment: it hands out checkout addresses, signs a payer's decision as a
 * delivery, and checks deliveries on their way back in. Decide and Verify share one secret, and
 * the time Decide signs comes back as the confirmation's time. Verify tests the signature before
 * it parses the body, so the content is read only once the sender is proven. The configuration
 * picks which processor the server runs with.
 */
#include "payments/sandbox.h"

#include <sodium.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/ids.h"
#include "core/json_input.h"
#include "payments/flow.h"
#include "payments/rules.h"
#include "payments/store.h"

namespace tendalia::payments {

// Trailing slashes go because kSandboxPath starts with one; keeping them would double it in the
// address.
SandboxProcessor::SandboxProcessor(std::string public_url, std::string secret)
    : public_url_(std::move(public_url)), secret_(std::move(secret)) {
  while (!public_url_.empty() && public_url_.back() == '/') public_url_.pop_back();
}

SandboxProcessor::~SandboxProcessor() { sodium_memzero(secret_.data(), secret_.size()); }

Checkout SandboxProcessor::CreateCheckout(const CheckoutRequest&) {
  // 128 random bits: the address is the only key to the page, and short enough for a small QR.
  const auto id = RandomToken(16);
  return {id, public_url_ + kSandboxPath + id};
}

Delivery SandboxProcessor::Decide(const std::string& checkout_id, const std::string& outcome, int64_t amount_pesos,
                                  int64_t now) const {
  // Each call draws a new event_id, so deciding the same checkout twice gives two distinct events.
  const nlohmann::json body = {
      {"checkout_id", checkout_id}, {"outcome", outcome}, {"amount", amount_pesos}, {"event_id", NewUuid()}};
  // Serialized once: the signature covers these exact bytes, so the delivery must carry this same
  // text.
  const auto text = body.dump();
  return {text, SignatureHeader(secret_, now, text)};
}

Confirmation Processor::Ask(const std::string&, int64_t) const {
  throw std::logic_error("this payment processor cannot be asked about a checkout");
}

// The signature is checked here, on this machine, so an unsigned or forged delivery is refused
// before anything else happens.
std::string SandboxProcessor::CheckoutNamed(const Delivery& delivery, int64_t now) const {
  // This is the full check, so a signed body with an unknown outcome is refused here too.
  return Verify(delivery, now).checkout_id;
}

Confirmation SandboxProcessor::Verify(const Delivery& delivery, int64_t now) const {
  int64_t signed_at = 0;
  switch (CheckSignature(secret_, delivery.signature, delivery.body, now, signed_at)) {
    case SignatureCheck::kValid:
      break;
    case SignatureCheck::kStale:
      throw Error(ErrorKind::kUnauthenticated, "STALE_CONFIRMATION", "La confirmación es demasiado antigua.");
    case SignatureCheck::kMalformed:
    case SignatureCheck::kForged:
      throw Error(ErrorKind::kUnauthenticated, "INVALID_SIGNATURE", "La confirmación no tiene una firma válida.");
  }
  const auto body = ParseJsonInput(delivery.body);
  const auto text = [&](const char* key) -> std::string {
    if (!body || !body->is_object() || !(*body)[key].is_string()) {
      throw BadRequest(std::string("La confirmación no trae ") + key + ".");
    }
    return (*body)[key].get<std::string>();
  };
  Confirmation c{.checkout_id = text("checkout_id"), .outcome = text("outcome"), .event_id = text("event_id")};
  if (c.outcome != "approved" && c.outcome != "rejected") throw BadRequest("Resultado de pago desconocido.");
  // The amount must be a JSON integer: 1000 passes, while 1000.0 parses as floating point and is
  // refused.
  if (!(*body)["amount"].is_number_integer()) throw BadRequest("La confirmación no trae el monto.");
  c.amount_pesos = (*body)["amount"].get<int64_t>();
  // The signed time is used, not the time of arrival, which may differ by up to the tolerance.
  c.at = signed_at;
  return c;
}

// "none" gives a null pointer, so callers must handle having no processor. An unknown name throws
// instead of quietly turning payments off.
std::shared_ptr<Processor> OpenProcessor(const Config& config, store::Database& db) {
  if (config.payments == "sandbox") {
    return std::make_shared<SandboxProcessor>(config.public_url, LoadOrCreateProcessorSecret(db, "sandbox"));
  }
  if (config.payments == "none") return nullptr;
  if (config.payments == "flow") {
    return std::make_shared<FlowProcessor>(
        ReadFlowSettings((std::filesystem::path(config.data_dir) / "flow-credentials").string()), config.public_url);
  }
  throw std::runtime_error("unknown payment processor: " + config.payments);
}

}  // namespace tendalia::payments
