#pragma once
// The sandbox's checkout page: small server-made HTML a phone opens from the link or the QR.

#include <cstdint>
#include <optional>
#include <string>

namespace tendalia::payments {

struct CheckoutView {
  std::string business_name, description, reference;
  int64_t amount_pesos = 0;
  std::string status;   // as it reads now: pending, approved, rejected, cancelled, expired
  bool sandbox = true;  // the sandbox's own page, with its buttons; else a processor's return page
};

// The page for a charge, or the "no such link" page when there is none. `nonce` admits the page's
// own style block under the content security policy and nothing else.
std::string CheckoutPage(const std::optional<CheckoutView>& view, const std::string& nonce);

// The content security policy the page is sent with: no scripts, no outside resources, forms only
// back to this server, never inside a frame.
std::string CheckoutPolicy(const std::string& nonce);

}  // namespace tendalia::payments
