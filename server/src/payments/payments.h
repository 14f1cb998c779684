#pragma once
// Payment links: charges a shop sends at a distance, paid on a processor's checkout page and
// settled only by the processor's signed confirmation.

#include <memory>

#include "api/functions.h"
#include "api/rpc.h"
#include "core/clock.h"
#include "core/context.h"

namespace httplib {
class Server;
}  // namespace httplib

namespace tendalia::payments {

class Processor;

// list_payment_requests and the server function create-payment-request, over the processor the
// settings choose (opened here, its secret made on first start). Answers that processor, or none
// when payment links are not set up (--payments none): creating a charge is then refused.
std::shared_ptr<Processor> Register(rpc::Registry& procedures, functions::Registry& functions, Services& services);

// The address processors send confirmations to (POST /pagos/confirmaciones), the page the payer
// returns to (/pagos/retorno) and, for the sandbox, its checkout pages (/pagos/sandbox/<id>).
// Without a processor, confirmations find no charge and return pages show none.
void RegisterRoutes(httplib::Server& server, Services& services, std::shared_ptr<Processor> processor);

// The demo shop's charges: one waiting, one paid, one rejected and one expired, made with the
// sandbox (whatever processor the server runs with) and settled through its signed confirmations.
void AddDemoCharges(Services& services, const Caller& admin, const std::string& business_id, Clock::time_point now);

}  // namespace tendalia::payments
