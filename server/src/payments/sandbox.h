#pragma once
// The sandbox processor: a processor built into the server, for shops trying payment links and for
// tests. Its checkout page lives on the server's public address; paying or rejecting there signs a
// confirmation with the sandbox's secret and delivers it exactly as a processor's notification
// would arrive, through the same verification. No money moves: everything it shows says so.

#include <string>

#include "payments/processor.h"

namespace tendalia::payments {

inline constexpr const char* kSandboxPath = "/pagos/sandbox/";
// The sandbox's name, stored with its charges: those are tests, where no money moves.
inline constexpr const char* kSandboxName = "sandbox";
// What every place that shows a sandbox charge says.
inline constexpr const char* kSandboxNotice = "Prueba: no se mueve dinero";

class SandboxProcessor final : public Processor {
 public:
  // `secret` is the raw signing key (at least 32 bytes); wiped when the processor ends.
  SandboxProcessor(std::string public_url, std::string secret);
  ~SandboxProcessor() override;

  const std::string& name() const override { return name_; }
  Checkout CreateCheckout(const CheckoutRequest& request) override;
  std::string CheckoutNamed(const Delivery& delivery, int64_t now) const override;
  Confirmation Verify(const Delivery& delivery, int64_t now) const override;

  // The processor's side of the checkout page: the signed notification of a payer's decision.
  Delivery Decide(const std::string& checkout_id, const std::string& outcome, int64_t amount_pesos, int64_t now) const;

 private:
  std::string name_ = kSandboxName;
  std::string public_url_;
  std::string secret_;
};

}  // namespace tendalia::payments
