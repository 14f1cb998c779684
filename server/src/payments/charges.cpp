#include "payments/charges.h"

#include <algorithm>
#include <chrono>

#include "access/rights.h"
#include "api/rpc.h"
#include "core/amounts.h"
#include "core/error.h"
#include "core/ids.h"
#include "core/page.h"
#include "core/text.h"
#include "payments/rules.h"
#include "payments/store.h"
#include "store/counters.h"
#include "workspace/store.h"

namespace tendalia::payments {

using nlohmann::json;

namespace {

// The sentence goes alone in the answer's `error`, as the shop reads it; the code word travels apart.
Error Refused(const std::string& word, const std::string& sentence) {
  return Error(ErrorKind::kRefusal, word, sentence);
}

int64_t UnixSeconds(Clock::time_point when) {
  return std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
}

}  // namespace

ChargeInput ReadChargeInput(const json& body) {
  if (!body.is_object()) throw BadRequest("El cuerpo debe ser un objeto JSON.");
  ChargeInput in;
  const auto business = body.find("businessId");
  if (business == body.end() || !business->is_string() || !IsUuid(business->get<std::string>())) {
    throw BadRequest("Falta el negocio del cobro.");
  }
  in.business_id = business->get<std::string>();

  const auto amount = body.find("amount");
  const auto cents = amount != body.end() && amount->is_number() ? ChargeCents(amount->get<double>()) : std::nullopt;
  if (!cents) {
    throw Refused("INVALID_AMOUNT", "El monto debe ser un número entero de pesos, desde $1 hasta " +
                                        PesosText(static_cast<int64_t>(kMaxAmountPesos)) + ".");
  }
  in.amount_cents = *cents;

  const auto description = body.find("description");
  if (description == body.end() || !description->is_string()) {
    throw Refused("INVALID_DESCRIPTION", "La descripción debe tener al menos 2 caracteres.");
  }
  in.description = Trim(description->get<std::string>());
  if (const auto problem = DescriptionProblem(in.description)) throw Refused("INVALID_DESCRIPTION", *problem);

  const auto email = body.find("payerEmail");
  if (email != body.end() && !email->is_null()) {
    if (!email->is_string()) throw Refused("INVALID_EMAIL", "El correo del cliente no es válido.");
    const auto trimmed = Trim(email->get<std::string>());
    if (!trimmed.empty()) {
      if (TextProblem(trimmed, TextShape::kLine, kMaxLineChars) || !IsEmailAddress(trimmed)) {
        throw Refused("INVALID_EMAIL", "El correo del cliente no es válido.");
      }
      in.payer_email = trimmed;
    }
  }
  return in;
}

json CreateCharge(store::Database& db, Processor& processor, const Caller& caller, const ChargeInput& in,
                  Clock::time_point now) {
  const auto created_at = ToIso(now);
  const auto expires_at = ToIso(now + std::chrono::seconds(kLinkLifetimeSeconds));
  NewRequest request{.id = NewUuid(),
                     .business_id = in.business_id,
                     .reference = "",
                     .description = in.description,
                     .amount_cents = in.amount_cents,
                     .payer_email = in.payer_email,
                     .processor = processor.name(),
                     .created_by = caller.account_id,
                     .created_at = created_at,
                     .expires_at = expires_at};
  // Recorded before the processor is asked, so a charge the processor took is never lost; it has
  // no address until the processor answers.
  const auto trade_name = db.Write([&](store::Tx& tx) {
    try {
      access::Require(tx, caller, in.business_id, "sales.create");
    } catch (const Error& e) {
      if (e.kind != ErrorKind::kForbidden) throw;
      throw Error(ErrorKind::kForbidden, e.code, "No tienes permiso para crear cobros en este negocio.");
    }
    const auto names = workspace::ReadBusinessNames(tx, in.business_id);
    if (!names) throw NotFound("NOT_FOUND", "El negocio no existe.");
    request.entry_number = store::NextValue(tx, "payment_request:" + in.business_id);
    request.reference = ReferenceFor(request.entry_number);
    InsertRequest(tx, request);
    return names->trade_name;
  });

  Checkout checkout;
  try {
    checkout = processor.CreateCheckout({.order_id = request.id,
                                         .reference = request.reference,
                                         .description = request.description,
                                         .business_name = trade_name,
                                         .amount_pesos = request.amount_cents / 100,
                                         .expires_at = expires_at,
                                         .payer_email = request.payer_email});
  } catch (const Error& e) {
    // The processor's own refusal (a detail it needs) is the shop's to read.
    db.Write([&](store::Tx& tx) { CancelUntaken(tx, request.id, ToIso(Clock::now())); });
    if (e.kind == ErrorKind::kRefusal) throw;
    throw Refused("PROCESSOR_UNAVAILABLE",
                  "No fue posible crear el cobro con el procesador de pagos. Inténtalo nuevamente.");
  } catch (const std::exception&) {
    db.Write([&](store::Tx& tx) { CancelUntaken(tx, request.id, ToIso(Clock::now())); });
    throw Refused("PROCESSOR_UNAVAILABLE",
                  "No fue posible crear el cobro con el procesador de pagos. Inténtalo nuevamente.");
  }
  db.Write([&](store::Tx& tx) { AttachCheckout(tx, request.id, checkout.checkout_id, checkout.url); });
  return {{"id", request.id},
          {"reference", request.reference},
          {"amount", CentsJson(request.amount_cents)},
          {"description", request.description},
          {"checkoutUrl", checkout.url},
          {"expiresAt", expires_at},
          {"status", "pending"}};
}

json ListCharges(store::Database& db, const Caller& caller, const std::string& business_id, int64_t limit,
                 Clock::time_point now, std::optional<int64_t> before_number) {
  const auto size = PageSize(limit);
  const auto found = db.Read([&](store::Tx& tx) {
    access::Require(tx, caller, business_id, "sales.read");
    return ListRecent(tx, business_id, size, before_number);
  });
  const auto now_iso = ToIso(now);
  json rows = json::array();
  for (const auto& r : found) {
    rows.push_back({{"id", r.id},
                    {"entry_number", r.entry_number},
                    {"reference", r.reference},
                    {"description", r.description},
                    {"amount", CentsJson(r.amount_cents)},
                    {"status", StatusAt(r.status, r.expires_at, now_iso)},
                    {"created_at", r.created_at},
                    {"checkout_url", rpc::OrNull(r.checkout_url)},
                    {"expires_at", r.expires_at}});
  }
  return rows;
}

Settlement ReceiveConfirmation(store::Database& db, const Processor& processor, const Delivery& delivery,
                               Clock::time_point now) {
  const auto c = processor.Verify(delivery, UnixSeconds(now));
  const auto decided_at = ToIso(Clock::time_point(std::chrono::seconds(c.at)));
  return db.Write([&](store::Tx& tx) {
    for (;;) {
      const auto row = FindByCheckout(tx, processor.name(), c.checkout_id);
      if (!row) throw NotFound("PAYMENT_NOT_FOUND", "No existe un cobro con ese pago.");
      if (c.amount_pesos < 1 || c.amount_pesos > static_cast<int64_t>(kMaxAmountPesos) ||
          c.amount_pesos * 100 != row->amount_cents) {
        throw Error(ErrorKind::kConflict, "PAYMENT_AMOUNT_MISMATCH", "El monto confirmado no es el del cobro.");
      }
      // Nothing decided yet (a processor that reports each step): the charge stays as it is.
      if (c.outcome == "pending") return Settlement{row->reference, row->status, false};
      if (row->status != "pending") {
        if (row->status == c.outcome) return Settlement{row->reference, row->status, false};
        throw Error(ErrorKind::kConflict, "PAYMENT_ALREADY_SETTLED", "El cobro ya tiene un resultado.");
      }
      // The moment the processor signed is when the payer decided: a link paid after it expired
      // does not count, however late or early the notice arrives.
      if (decided_at >= row->expires_at) {
        throw Error(ErrorKind::kConflict, "PAYMENT_EXPIRED", "El cobro venció antes de la confirmación.");
      }
      if (Settle(tx, row->id, c.outcome, decided_at, c.event_id)) {
        return Settlement{row->reference, c.outcome, true};
      }
      // Another confirmation settled it meanwhile: answer by what it left.
    }
  });
}

}  // namespace tendalia::payments
