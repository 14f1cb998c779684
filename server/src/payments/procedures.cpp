/*
 * Connects callers to the charge functions: one procedure lists charges and one server function
 * creates them. Register opens the processor once, shares it with the creating function and
 * returns it for the caller to use. Listing needs no processor, so it works even when none is set
 * up.
 */
#include "core/clock.h"
#include "core/error.h"
#include "core/page.h"
#include "payments/charges.h"
#include "payments/payments.h"

namespace tendalia::payments {
namespace {

using rpc::Args;
using rpc::Reply;
using rpc::Type;

Reply ListPaymentRequests(Context& ctx, const Args& args) {
  // Only an absent limit takes the default; an explicit 0 is passed on and refused.
  const auto limit = args.has("target_limit") ? args.integer("target_limit") : kPageDefault;
  const auto before =
      args.has("target_before_number") ? std::optional(args.integer("target_before_number")) : std::nullopt;
  return Reply::Rows(
      ListCharges(ctx.services.db, ctx.caller, args.text("target_business_id"), limit, Clock::now(), before));
}

}  // namespace

std::shared_ptr<Processor> Register(rpc::Registry& procedures, functions::Registry& functions, Services& services) {
  auto processor = OpenProcessor(services.config, services.db);
  procedures.Add({"list_payment_requests",
                  {{"target_business_id", Type::kUuid},
                   {"target_limit", Type::kInteger, false},
                   {"target_before_number", Type::kInteger, false}},
                  ListPaymentRequests});
  // The captured pointer keeps the processor alive as long as the function stays registered.
  functions.Add("create-payment-request", [processor](Context& ctx, const nlohmann::json& body) {
    if (!ctx.caller.signed_in()) throw Error(ErrorKind::kUnauthenticated, "not_signed_in", "Inicia sesión.");
    // Nothing is recorded on a server without a processor: no link could ever be paid.
    if (!processor) throw PaymentsNotSetUp();
    return CreateCharge(ctx.services.db, *processor, ctx.caller, ReadChargeInput(body), Clock::now());
  });
  return processor;
}

}  // namespace tendalia::payments
