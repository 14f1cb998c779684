#include <sodium.h>

#include "core/clock.h"
#include "core/error.h"
#include "core/ids.h"
#include "http/protocol.h"
#include "payments/charges.h"
#include "payments/checkout_page.h"
#include "payments/payments.h"
#include "payments/rules.h"
#include "payments/sandbox.h"
#include "payments/store.h"

namespace tendalia::payments {
namespace {

// Confirmations are a few hundred bytes; nothing larger is read.
constexpr size_t kMaxConfirmationBody = 8 * 1024;

std::optional<CheckoutView> ViewOf(Services& services, const Processor& processor, const std::string& checkout_id,
                                   bool sandbox) {
  const auto row = services.db.Read([&](store::Tx& tx) { return FindByCheckout(tx, processor.name(), checkout_id); });
  if (!row) return std::nullopt;
  return CheckoutView{.business_name = row->trade_name,
                      .description = row->description,
                      .reference = row->reference,
                      .amount_pesos = row->amount_cents / 100,
                      .status = StatusAt(row->status, row->expires_at, NowIso()),
                      .sandbox = sandbox};
}

void SendPage(httplib::Response& res, int status, const std::optional<CheckoutView>& view) {
  const auto nonce = RandomToken(16);
  res.status = status;
  res.set_header("Content-Security-Policy", CheckoutPolicy(nonce));
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_content(CheckoutPage(view, nonce), "text/html; charset=utf-8");
}

void SendJsonError(httplib::Response& res, const Error& e) {
  http::SendError(res, http::Protocol::kFunctions, e, false);
}

}  // namespace

void RegisterRoutes(httplib::Server& server, Services& services, std::shared_ptr<Processor> processor) {
  // Where a processor notifies a decision. Nobody signs in here: the signature is the proof.
  server.Post("/pagos/confirmaciones", [&services, processor](const httplib::Request& req, httplib::Response& res) {
    try {
      if (req.body.size() > kMaxConfirmationBody) {
        throw Error(ErrorKind::kTooLarge, "PGRST413", "El cuerpo es demasiado grande.");
      }
      if (!processor) throw NotFound("PAYMENT_NOT_FOUND", "No existe un cobro con ese pago.");
      const auto settled = ReceiveConfirmation(services.db, *processor,
                                               {req.body, req.get_header_value("X-Tendalia-Signature")}, Clock::now());
      http::SendJson(res, 200,
                     {{"reference", settled.reference}, {"status", settled.status}, {"changed", settled.changed}});
    } catch (const Error& e) {
      SendJsonError(res, e);
    }
  });

  // Where a processor's checkout sends the payer back (Flow posts the token, a link may carry it).
  // A charge still pending is asked about there and then: its confirmation may have been lost.
  const auto back = [&services, processor](const httplib::Request& req, httplib::Response& res) {
    const auto token = req.get_param_value("token");
    if (!processor || token.empty() || token.size() > 100) return SendPage(res, 404, std::nullopt);
    auto view = ViewOf(services, *processor, token, false);
    if (view && view->status == "pending") {
      AskOnReturn(services.db, *processor, token, Clock::now());
      view = ViewOf(services, *processor, token, false);
    }
    SendPage(res, view ? 200 : 404, view);
  };
  server.Get("/pagos/retorno", back);
  server.Post("/pagos/retorno", back);

  const auto sandbox = std::dynamic_pointer_cast<SandboxProcessor>(processor);
  if (!sandbox) return;
  const std::string page = std::string(kSandboxPath) + "([A-Za-z0-9_-]{16,64})";
  server.Get(page, [&services, sandbox](const httplib::Request& req, httplib::Response& res) {
    const auto view = ViewOf(services, *sandbox, req.matches[1], true);
    SendPage(res, view ? 200 : 404, view);
  });
  // The payer's button: the sandbox signs the decision and delivers it as its notification would
  // arrive, then shows the page again with the status that notification left.
  server.Post(page, [&services, sandbox](const httplib::Request& req, httplib::Response& res) {
    const std::string checkout_id = req.matches[1];
    const auto view = ViewOf(services, *sandbox, checkout_id, true);
    if (!view) return SendPage(res, 404, view);
    const auto decision = req.get_param_value("decision");
    if (view->status == "pending" && (decision == "pagar" || decision == "rechazar")) {
      try {
        ReceiveConfirmation(
            services.db, *sandbox,
            sandbox->Decide(checkout_id, decision == "pagar" ? "approved" : "rejected", view->amount_pesos, NowUnix()),
            Clock::now());
      } catch (const Error&) {
        // Expired or settled meanwhile: the page shows what stands.
      }
    }
    res.status = 303;
    res.set_header("Location", std::string(kSandboxPath) + checkout_id);
    res.set_header("Cache-Control", "no-store");
  });
}

}  // namespace tendalia::payments
