#pragma once
// Charges by link: making one through the processor, listing them, and settling one when the
// processor confirms. Times come in as arguments so that expiry can be tried at any moment.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/context.h"
#include "payments/processor.h"

namespace tendalia::payments {

struct ChargeInput {
  std::string business_id, description;
  int64_t amount_cents = 0;
  std::optional<std::string> payer_email;
};
// The body of create-payment-request, checked; refusals carry a sentence the shop can read.
ChargeInput ReadChargeInput(const nlohmann::json& body);

// Records the charge as pending, has the processor make its checkout and answers what the share
// dialog shows: checkoutUrl, reference, amount, description, expiresAt (and id, status).
nlohmann::json CreateCharge(store::Database& db, Processor& processor, const Caller& caller, const ChargeInput& input,
                            Clock::time_point now);

// A page of the business's charges, newest first, as list rows: the most recent `limit` (1 to 200), or
// those numbered below `before_number` (the entry_number of the last row shown).
nlohmann::json ListCharges(store::Database& db, const Caller& caller, const std::string& business_id, int64_t limit,
                           Clock::time_point now, std::optional<int64_t> before_number = std::nullopt);

struct Settlement {
  std::string reference, status;
  bool changed = false;  // false when the charge already stood so (the same confirmation again)
};
// Verifies a processor's confirmation and applies it. A charge is settled once: the same outcome
// again answers what stands, a different one is refused, and a paid charge never moves again.
Settlement ReceiveConfirmation(store::Database& db, const Processor& processor, const Delivery& delivery,
                               Clock::time_point now);

}  // namespace tendalia::payments
