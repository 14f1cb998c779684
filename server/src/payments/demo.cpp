/*
 * Gives a business four sample charges of different ages, counted back from one given moment. Each
 * is made through CreateCharge, and those with an outcome are then settled through
 * ReceiveConfirmation with a delivery the sandbox produces, so no row is written directly here.
 * The charge has to exist first, because its token is read from the checkout address.
 */
#include <chrono>

#include "payments/charges.h"
#include "payments/payments.h"
#include "payments/sandbox.h"
#include "payments/store.h"

namespace tendalia::payments {

void AddDemoCharges(Services& services, const Caller& admin, const std::string& business_id, Clock::time_point now) {
  // Always the sandbox's: the demo shop is for trying things, and its charges say they are tests.
  SandboxProcessor sandbox(services.config.public_url, LoadOrCreateProcessorSecret(services.db, "sandbox"));
  const struct {
    const char* description;
    int64_t pesos;
    int hours_ago;
    const char* outcome;  // nullptr: nobody has paid yet
  } charges[] = {
      {"Pedido 1038 por WhatsApp", 8900, 50, nullptr},
      {"Abono torta de cumpleaños", 15000, 20, "approved"},
      {"Despacho a domicilio", 3500, 6, "rejected"},
      {"Pedido 1042", 25000, 1, nullptr},
  };
  for (const auto& c : charges) {
    const auto made = now - std::chrono::hours(c.hours_ago);
    const auto charge = CreateCharge(services.db, sandbox, admin,
                                     {.business_id = business_id,
                                      .description = c.description,
                                      .amount_cents = c.pesos * 100,
                                      .payer_email = std::nullopt},
                                     made);
    if (!c.outcome) continue;
    const auto url = charge["checkoutUrl"].get<std::string>();
    const auto paid_at = made + std::chrono::minutes(40);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(paid_at.time_since_epoch()).count();
    // The token is what follows the last slash of the address. Decide takes whole pesos, while
    // CreateCharge took cents: 15000 here was 1500000 there. The payment is dated 40 minutes after
    // the charge was made.
    ReceiveConfirmation(services.db, sandbox,
                        sandbox.Decide(url.substr(url.rfind('/') + 1), c.outcome, c.pesos, seconds), paid_at);
  }
}

}  // namespace tendalia::payments
