#pragma once
// Flow (flow.cl), a payment processor Chilean shops use, behind the same interface as the sandbox.
// A charge becomes a Flow payment order (payment/create); Flow then posts the order's token to
// /pagos/confirmaciones, and the token alone proves nothing: the order's status is asked of Flow
// itself (payment/getStatus) with the shop's key, so a posted token can only confirm what Flow says.
// Every call to Flow is signed: HMAC-SHA256 under the secret key over the parameters sorted by
// name, each name followed by its value, in hex, sent as `s`.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "payments/processor.h"

namespace tendalia::payments {

struct FlowSettings {
  std::string api_url = "https://www.flow.cl/api";
  std::string api_key, secret_key;
};

// `api_key=`, `secret_key=` and optionally `api_url=` lines (DATA_DIR/flow-credentials), so no
// secret sits on a command line. Throws when the file or a key is missing.
FlowSettings ReadFlowSettings(const std::string& path);

std::string FlowSignature(std::string_view secret, const std::map<std::string, std::string>& params);

// Flow's time of a payment ("2026-08-01 13:05:09", Chilean local time) in Unix seconds, or nothing.
std::optional<int64_t> FlowPaymentTime(const std::string& text);

class FlowProcessor final : public Processor {
 public:
  FlowProcessor(FlowSettings settings, std::string public_url);
  ~FlowProcessor() override;

  const std::string& name() const override { return name_; }
  Checkout CreateCheckout(const CheckoutRequest& request) override;
  // The delivery's body is Flow's form `token=<token>`: the token, read without asking Flow.
  std::string CheckoutNamed(const Delivery& delivery, int64_t now) const override;
  // The status Flow gives for the delivery's token (payment/getStatus).
  Confirmation Verify(const Delivery& delivery, int64_t now) const override;
  bool CanBeAsked() const override { return true; }
  // payment/getStatus; a payment's time is the one Flow recorded (paymentData.date), not the
  // moment its notice arrived.
  Confirmation Ask(const std::string& token, int64_t now) const override;

 private:
  std::string name_ = "flow";
  FlowSettings settings_;
  std::string public_url_;
};

}  // namespace tendalia::payments
