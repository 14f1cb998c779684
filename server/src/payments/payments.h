#pragma once
// Payment links: charges a shop sends at a distance, paid on a processor's checkout page and
// settled only by the processor's signed confirmation.

#include <httplib.h>

#include <memory>

#include "api/functions.h"
#include "api/rpc.h"
#include "core/clock.h"
#include "core/context.h"

namespace tendalia::payments {

class Processor;

// list_payment_requests and the server function create-payment-request, over the processor the
// settings choose (opened here, its secret made on first start). Answers that processor.
std::shared_ptr<Processor> Register(rpc::Registry& procedures, functions::Registry& functions, Services& services);

// The address processors send confirmations to (POST /pagos/confirmaciones) and, for the
// sandbox, its checkout pages (/pagos/sandbox/<id>).
void RegisterRoutes(httplib::Server& server, Services& services, std::shared_ptr<Processor> processor);

// The demo shop's charges: one waiting, one paid, one rejected and one expired, settled through
// the sandbox's signed confirmations. Nothing when another processor is set.
void AddDemoCharges(Services& services, const Caller& admin, const std::string& business_id, Clock::time_point now);

}  // namespace tendalia::payments
