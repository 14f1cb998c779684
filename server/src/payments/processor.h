#pragma once
// What Tendalia needs from a payment processor: a checkout page for an amount, and a way to tell a
// genuine confirmation of that checkout from a forged one. The status of a charge moves only on a
// confirmation the processor's adapter has verified.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/config.h"
#include "store/database.h"

namespace tendalia::payments {

struct CheckoutRequest {
  std::string order_id;  // unique across every business on this server
  std::string reference, description, business_name;
  int64_t amount_pesos = 0;
  std::string expires_at;  // ISO time after which the checkout must not take payments
  std::optional<std::string> payer_email;
};

struct Checkout {
  std::string checkout_id;  // the processor's own name for it, quoted back in confirmations
  std::string url;          // where the payer goes
};

// A payment decision, once its delivery has been verified.
struct Confirmation {
  std::string checkout_id;
  std::string outcome;  // "approved", "rejected", "cancelled", or "pending" (nothing decided yet)
  int64_t amount_pesos = 0;
  std::string event_id;
  int64_t at = 0;  // Unix seconds when the processor decided (the signed time)
};

// A confirmation as it reaches the server: the raw body and its signature header.
struct Delivery {
  std::string body, signature;
};

class Processor {
 public:
  virtual ~Processor() = default;
  // Stored with each charge, so confirmations are matched within the processor that made it.
  virtual const std::string& name() const = 0;
  // May call out to the processor: never inside a database transaction. Throws on failure.
  virtual Checkout CreateCheckout(const CheckoutRequest& request) = 0;
  // The checkout a delivery is about, read from the delivery alone, without calling anyone: the
  // charge is looked up before anything is asked of the processor. Throws like Verify for what is
  // malformed (and, where the processor signs its deliveries, forged or old).
  virtual std::string CheckoutNamed(const Delivery& delivery, int64_t now) const = 0;
  // The confirmation a delivery carries; throws an Error (INVALID_SIGNATURE, STALE_CONFIRMATION,
  // bad request) for anything forged, altered, old or malformed. May call out to the processor.
  virtual Confirmation Verify(const Delivery& delivery, int64_t now) const = 0;
  // Whether the processor answers questions about a checkout after the fact (Ask). One that
  // cannot be asked settles only by its deliveries.
  virtual bool CanBeAsked() const { return false; }
  // What the processor has decided so far about a checkout, asked of it (outside any transaction);
  // `at` is the processor's own time of the payment when it reports one. Throws on failure.
  virtual Confirmation Ask(const std::string& checkout_id, int64_t now) const;
};

// The processor the settings choose (`--payments`): the sandbox, with its secret loaded or made;
// Flow, with the shop's keys from DATA_DIR/flow-credentials; or none ("none"), when payment links
// are not set up.
std::shared_ptr<Processor> OpenProcessor(const Config& config, store::Database& db);

}  // namespace tendalia::payments
