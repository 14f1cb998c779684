/*
 * Takes a payment link from request to settlement. CreateCharge records a pending charge, has the
 * processor make a checkout and then attaches it to the row. A decision later arrives by a
 * delivered confirmation, by the payer's return or by asking about due charges, and all three
 * paths end in Apply, which settles the row or explains why not. Requests to the processor are
 * made between database transactions, not inside them. Asking is claimed in the database
 * beforehand, so that servers sharing it do not repeat each other's work.
 */
#include "payments/charges.h"

#include <algorithm>
#include <chrono>
#include <iostream>

#include "access/rights.h"
#include "api/rpc.h"
#include "core/amounts.h"
#include "core/error.h"
#include "core/ids.h"
#include "core/page.h"
#include "core/text.h"
#include "payments/rules.h"
#include "payments/sandbox.h"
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

bool IsTest(const std::string& processor) { return processor == kSandboxName; }

// Applies a decision the processor vouched for (a verified delivery, or its own answer when asked)
// to the charge it names.
Settlement Apply(store::Database& db, const std::string& processor, const Confirmation& c) {
  const auto decided_at = ToIso(Clock::time_point(std::chrono::seconds(c.at)));
  return db.Write([&](store::Tx& tx) {
    // A round ends in an answer or an error unless Settle reports false. The next round then reads
    // the row again, finds the status the other confirmation left, and treats this one as a repeat
    // or a conflict.
    for (;;) {
      const auto row = FindByCheckout(tx, processor, c.checkout_id);
      if (!row) throw NotFound("PAYMENT_NOT_FOUND", "No existe un cobro con ese pago.");
      // The range is tested first, so an absurd amount is refused before the multiplication by 100
      // could overflow. The processor speaks in pesos and the row in cents: 1500 confirmed must
      // meet 150000 stored.
      if (c.amount_pesos < 1 || c.amount_pesos > static_cast<int64_t>(kMaxAmountPesos) ||
          c.amount_pesos * 100 != row->amount_cents) {
        throw Error(ErrorKind::kConflict, "PAYMENT_AMOUNT_MISMATCH", "El monto confirmado no es el del cobro.");
      }
      // Nothing decided yet (a processor that reports each step): the charge stays as it is.
      if (c.outcome == "pending") return Settlement{row->reference, row->status, false};
      // A pending outcome has already been answered above, so this compares final decisions. The
      // same one again is answered with `changed` false, which makes a repeated delivery harmless;
      // a different one is a conflict.
      if (row->status != "pending") {
        if (row->status == c.outcome) return Settlement{row->reference, row->status, false};
        throw Error(ErrorKind::kConflict, "PAYMENT_ALREADY_SETTLED", "El cobro ya tiene un resultado.");
      }
      // The processor's own time of the decision is when the payer decided: a link paid after it
      // expired does not count, and one paid before does, however late the notice arrives.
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

// Asks the processor about one charge and applies the answer; a failure is only written down, and
// the charge is asked about again later.
void AskAndApply(store::Database& db, const Processor& processor, const std::string& checkout_id,
                 Clock::time_point now) {
  // Also catches what Apply refuses, such as a wrong amount or an expired charge, so one bad
  // charge does not stop the loop in AskDueCharges.
  try {
    // The processor's answer is an argument of Apply, so it is complete before Apply opens its
    // write; a slow processor holds no transaction open.
    Apply(db, processor.name(), processor.Ask(checkout_id, UnixSeconds(now)));
  } catch (const std::exception& e) {
    // The checkout's name opens its payment page: it stays out of the log.
    std::cerr << "tendalia-server: a pending " << processor.name() << " payment was not followed up: " << e.what()
              << "\n";
  }
}

}  // namespace

Error PaymentsNotSetUp() {
  return Error(ErrorKind::kRefusal, "PAYMENTS_NOT_SET_UP",
               "Los enlaces de pago no están configurados en este servidor. Pide a quien administra "
               "Tendalia que configure un procesador de pagos.");
}

// Stops at the first problem. A malformed body or business id is a bad request, while the fields a
// person fills in are refused with a code word of their own, so the shop can tell which one to
// correct.
ChargeInput ReadChargeInput(const json& body) {
  if (!body.is_object()) throw BadRequest("El cuerpo debe ser un objeto JSON.");
  ChargeInput in;
  const auto business = body.find("businessId");
  if (business == body.end() || !business->is_string() || !IsUuid(business->get<std::string>())) {
    throw BadRequest("Falta el negocio del cobro.");
  }
  in.business_id = business->get<std::string>();

  const auto amount = body.find("amount");
  // A missing amount, one that is not a number and one that ChargeCents turns down all end as no
  // value, and so share one refusal.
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
  // Missing, null and blank all mean that no email was given, and the charge goes on without one.
  // A value of another type, or text that is not an address, is refused.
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
  // The reference stays blank until the write below draws the entry number it is made from.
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
      // Checked before the counter moves, so a caller without the right uses up no number and
      // leaves no row.
      access::Require(tx, caller, in.business_id, "sales.create");
    } catch (const Error& e) {
      // Just the sentence is replaced, by one that speaks of charges; the code stays, and other
      // kinds of error pass through untouched.
      if (e.kind != ErrorKind::kForbidden) throw;
      throw Error(ErrorKind::kForbidden, e.code, "No tienes permiso para crear cobros en este negocio.");
    }
    const auto names = workspace::ReadBusinessNames(tx, in.business_id);
    if (!names) throw NotFound("NOT_FOUND", "El negocio no existe.");
    // The counter's name includes the business, so each business has its own numbering. Number and
    // row are written in one transaction, and ListCharges pages by this number.
    request.entry_number = store::NextValue(tx, "payment_request:" + in.business_id);
    request.reference = ReferenceFor(request.entry_number);
    InsertRequest(tx, request);
    return names->trade_name;
  });

  Checkout checkout;
  try {
    // The processor gets the row's own id as its order id, the same expiry text as the row, and
    // the amount in pesos: 150000 cents go out as 1500.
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
    // By now the row has been cancelled in either case. A refusal keeps the processor's words;
    // anything else becomes a general sentence, so internal details do not reach the shop.
    if (e.kind == ErrorKind::kRefusal) throw;
    throw Refused("PROCESSOR_UNAVAILABLE",
                  "No fue posible crear el cobro con el procesador de pagos. Inténtalo nuevamente.");
  } catch (const std::exception&) {
    // Uses the clock again rather than `now`, because the call to the processor has taken time
    // since then.
    db.Write([&](store::Tx& tx) { CancelUntaken(tx, request.id, ToIso(Clock::now())); });
    throw Refused("PROCESSOR_UNAVAILABLE",
                  "No fue posible crear el cobro con el procesador de pagos. Inténtalo nuevamente.");
  }
  // The 0 says that no query has been made yet. A processor that cannot be asked gets no query
  // time, and its charges wait for a delivered confirmation.
  const auto first_query =
      processor.CanBeAsked() ? NextQueryAt(0, now + std::chrono::seconds(kLinkLifetimeSeconds), now) : std::nullopt;
  // Until this write the row has no checkout id, so a confirmation arriving earlier would find no
  // charge and be answered with PAYMENT_NOT_FOUND.
  db.Write([&](store::Tx& tx) {
    AttachCheckout(tx, request.id, checkout.checkout_id, checkout.url,
                   first_query ? std::optional(ToIso(*first_query)) : std::nullopt);
  });
  return {{"id", request.id},
          {"reference", request.reference},
          {"amount", CentsJson(request.amount_cents)},
          {"description", request.description},
          {"checkoutUrl", checkout.url},
          {"expiresAt", expires_at},
          {"status", "pending"},
          {"isTest", IsTest(processor.name())}};
}

// The right to read is checked in the same transaction as the rows. The status shown is worked out
// from the stored one, the expiry and `now`, so listing changes nothing in the database.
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
                    {"expires_at", r.expires_at},
                    {"is_test", IsTest(r.processor)}});
  }
  return rows;
}

Settlement ReceiveConfirmation(store::Database& db, const Processor& processor, const Delivery& delivery,
                               Clock::time_point now) {
  // This id serves the lookup alone. What settles the charge is the Confirmation that Verify
  // returns, and Apply finds the row again by the id in it. Errors reach the caller here, unlike
  // in AskAndApply, so the sender of the delivery can be told of them.
  const auto checkout_id = processor.CheckoutNamed(delivery, UnixSeconds(now));
  const bool known =
      db.Read([&](store::Tx& tx) { return FindByCheckout(tx, processor.name(), checkout_id).has_value(); });
  if (!known) throw NotFound("PAYMENT_NOT_FOUND", "No existe un cobro con ese pago.");
  return Apply(db, processor.name(), processor.Verify(delivery, UnixSeconds(now)));
}

void AskOnReturn(store::Database& db, const Processor& processor, const std::string& checkout_id,
                 Clock::time_point now) {
  if (!processor.CanBeAsked()) return;
  // The pending check and the claim share one write, so a payer who reloads the page, or two
  // servers at once, cause a single ask within kReturnQuerySpacing. An unknown checkout claims
  // nothing and ends quietly.
  const bool claimed = db.Write([&](store::Tx& tx) {
    const auto row = FindByCheckout(tx, processor.name(), checkout_id);
    return row && row->status == "pending" &&
           ClaimReturnQuery(tx, row->id, ToIso(now), ToIso(now - kReturnQuerySpacing));
  });
  if (claimed) AskAndApply(db, processor, checkout_id, now);
}

int AskDueCharges(store::Database& db, const Processor& processor, Clock::time_point now, int64_t limit) {
  if (!processor.CanBeAsked()) return 0;
  const auto now_iso = ToIso(now);
  // This list is just a set of candidates: it is read in its own transaction, and another server
  // may read the same one. ClaimQuery below decides, charge by charge, who asks.
  const auto due = db.Read([&](store::Tx& tx) { return DueForQuery(tx, processor.name(), now_iso, limit); });
  int asked = 0;
  for (const auto& charge : due) {
    const auto expires = FromIso(charge.expires_at);
    // The count includes the ask about to happen: a charge asked twice so far is scheduled with 3.
    // The next time is stored with the claim, before asking, so a failed ask does not lose its
    // later turn. With no next time, or an expiry that cannot be read, none is scheduled.
    const auto next = expires ? NextQueryAt(charge.query_count + 1, *expires, now) : std::nullopt;
    const bool mine = db.Write([&](store::Tx& tx) {
      return ClaimQuery(tx, charge, next ? std::optional(ToIso(*next)) : std::nullopt, now_iso);
    });
    if (!mine) continue;  // another server asks about this one
    AskAndApply(db, processor, charge.checkout_id, now);
    // Counts asks made, not charges settled: a failed ask was logged in AskAndApply and is counted
    // too.
    ++asked;
  }
  return asked;
}

}  // namespace tendalia::payments
