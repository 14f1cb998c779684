#pragma once
// Charges by link: making one through the processor, listing them, and settling one when the
// processor confirms. Times come in as arguments so that expiry can be tried at any moment.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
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
// dialog shows: checkoutUrl, reference, amount, description, expiresAt (and id, status, and isTest
// for the sandbox, where no money moves).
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
// Verifies a processor's confirmation and applies it. The charge the delivery names is found first:
// an unknown one is refused before anything is asked of the processor. A charge is settled once:
// the same outcome again answers what stands, a different one is refused, and a paid charge never
// moves again. The processor's own time of the decision says whether it came before the expiry.
Settlement ReceiveConfirmation(store::Database& db, const Processor& processor, const Delivery& delivery,
                               Clock::time_point now);

// The payer is back from the processor's checkout: a charge still pending is asked about at once
// (at most once per spacing across servers), so a lost confirmation does not leave it waiting.
// Failures are left for the next ask.
void AskOnReturn(store::Database& db, const Processor& processor, const std::string& checkout_id,
                 Clock::time_point now);

// Asks the processor about its pending charges that are due (each claimed by one server only) and
// applies what it answers; at most `limit` of them. Answers how many were asked.
int AskDueCharges(store::Database& db, const Processor& processor, Clock::time_point now, int64_t limit = 20);

// The refusal of a server with no payment processor set up (--payments none).
Error PaymentsNotSetUp();

}  // namespace tendalia::payments
