#include "core/clock.h"
#include "core/error.h"
#include "payments/charges.h"
#include "payments/payments.h"

namespace tendalia::payments {
namespace {

using rpc::Args;
using rpc::Reply;
using rpc::Type;

Reply ListPaymentRequests(Context& ctx, const Args& args) {
  return Reply::Rows(ListCharges(ctx.services.db, ctx.caller, args.text("target_business_id"),
                                 args.integer("target_limit"), Clock::now()));
}

}  // namespace

std::shared_ptr<Processor> Register(rpc::Registry& procedures, functions::Registry& functions, Services& services) {
  auto processor = OpenProcessor(services.config, services.db);
  procedures.Add({"list_payment_requests",
                  {{"target_business_id", Type::kUuid}, {"target_limit", Type::kInteger}},
                  ListPaymentRequests});
  functions.Add("create-payment-request", [processor](Context& ctx, const nlohmann::json& body) {
    if (!ctx.caller.signed_in()) throw Error(ErrorKind::kUnauthenticated, "not_signed_in", "Inicia sesión.");
    return CreateCharge(ctx.services.db, *processor, ctx.caller, ReadChargeInput(body), Clock::now());
  });
  return processor;
}

}  // namespace tendalia::payments
