/*
 * Lets a caller with access to a sale share, revoke or e-mail its receipt. Each procedure goes
 * through AllowedBusiness, which finds the sale's business and checks the caller against it.
 * Sharing and mailing both take the address from EnsureAddress and build its URL with UrlOf;
 * mailing also draws the PDF, asks for a missing signature first, and queues the message in the
 * write that ensures the address.
 */
#include <nlohmann/json.hpp>

#include "access/rights.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/sealed.h"
#include "core/text.h"
#include "mail/outbox.h"
#include "receipts/paper.h"
#include "receipts/receipts.h"
#include "receipts/sql.h"
#include "receipts/store.h"
#include "receipts/view.h"
#include "store/rate_limit.h"
#include "tax/documents.h"
#include "tax/tax.h"

namespace tendalia::receipts {
namespace {

using nlohmann::json;
using rpc::Args;
using rpc::Reply;
using rpc::Type;

const Sealer& Tokens(Context& ctx) {
  // The sealer is optional among the services, so a program started without one throws here
  // instead of dereferencing null.
  if (!ctx.services.receipt_tokens) throw std::runtime_error("this program shares no receipts");
  return *ctx.services.receipt_tokens;
}

// The sale's business, once the caller is known to read its sales. A sale of a business the caller
// does not belong to is refused as if it did not exist.
std::string AllowedBusiness(store::Tx& tx, const Caller& caller, const std::string& sale_id) {
  const auto business_id = BusinessOfSale(tx, sale_id);
  if (!business_id) throw NotFound("SALE_NOT_FOUND", "SALE_NOT_FOUND: la venta no existe.");
  try {
    access::Require(tx, caller, *business_id, "");
  } catch (const Error&) {
    throw NotFound("SALE_NOT_FOUND", "SALE_NOT_FOUND: la venta no existe.");
  }
  // Outside the try, so a member who lacks this right gets that refusal itself and not
  // SALE_NOT_FOUND.
  access::Require(tx, caller, *business_id, "sales.read");
  return *business_id;
}

std::string UrlOf(Context& ctx, const Address& address) {
  std::string base = ctx.services.config.public_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // Trailing slashes are gone by now, so public_url may be configured with or without one.
  return base + kPath + address.token;
}

Reply ShareSaleReceipt(Context& ctx, const Args& args) {
  const auto sale_id = args.text("target_sale_id");
  return ctx.services.db.Write([&](store::Tx& tx) {
    const auto business_id = AllowedBusiness(tx, ctx.caller, sale_id);
    const auto address = EnsureAddress(tx, Tokens(ctx), business_id, sale_id, Clock::now());
    // What the counter's buttons fill in: the customer's e-mail and phone, when the sale has one.
    json email = nullptr, phone = nullptr;
    const auto contact = tx.query(sql::kCustomerContact, {sale_id});
    if (!contact.rows.empty()) {
      // Read by position: the statement must give the e-mail first and the phone second, and
      // either may be null.
      email = rpc::OrNull(contact.rows[0].optional_text(0));
      phone = rpc::OrNull(contact.rows[0].optional_text(1));
    }
    return Reply::Row({{"url", UrlOf(ctx, address)},
                       {"expires_at", address.expires_at},
                       {"customer_email", email},
                       {"customer_phone", phone}});
  });
}

Reply RevokeSaleReceipt(Context& ctx, const Args& args) {
  const auto sale_id = args.text("target_sale_id");
  return ctx.services.db.Write([&](store::Tx& tx) {
    // Called for its throw; the business id it returns is not needed.
    AllowedBusiness(tx, ctx.caller, sale_id);
    return Reply::Row({{"revoked", RevokeAddress(tx, sale_id)}});
  });
}

Reply SendSaleReceipt(Context& ctx, const Args& args) {
  const auto sale_id = args.text("target_sale_id");
  const auto email = Trim(args.text("target_email"));
  // The argument is registered as plain text, so its form is checked here, before any drawing or
  // signing.
  if (!IsEmailAddress(email)) throw Refusal("INVALID_EMAIL", "el correo no es válido.");
  // The receipt is drawn before the write, which then only records the message.
  auto business_id = ctx.services.db.Read([&](store::Tx& tx) { return AllowedBusiness(tx, ctx.caller, sale_id); });
  auto files = ctx.services.db.Read([&](store::Tx& tx) { return FilesOf(tx, business_id, sale_id); });
  if (files.paper.receipt["document"].is_object() && files.paper.receipt["document"]["ted"].is_null() &&
      ctx.services.tax) {
    // Mailed before its signature: signed now, so the PDF carries the stamp and the XML exists.
    ctx.services.tax->SignDueOf(business_id, sale_id);
    // Read again, because the copy in hand dates from before the signing and still has a null TED.
    files = ctx.services.db.Read([&](store::Tx& tx) { return FilesOf(tx, business_id, sale_id); });
  }
  mail::Message message{email, MailSubject(files.paper), "", {}};
  message.attachments.push_back({FileStem(files.paper) + ".pdf", "application/pdf", ReceiptPdf(files.paper)});
  if (files.paper.receipt["document"].is_object() && files.paper.receipt["document"]["document_type"] == 33) {
    // Thrown before the write, so a refused factura does not use up the sale's mail limit.
    // Documents of other types go out with the PDF alone.
    if (!files.document_xml) {
      throw Refusal("DOCUMENT_NOT_SIGNED", "la factura aún no está firmada; intenta en unos segundos.");
    }
    message.attachments.push_back(
        {FileStem(files.paper) + ".xml", "application/xml", tax::Latin1(*files.document_xml)});
  }
  const auto url = ctx.services.db.Write([&](store::Tx& tx) {
    // This is a new transaction, after drawing and perhaps signing, so the caller's rights are
    // checked again.
    AllowedBusiness(tx, ctx.caller, sale_id);
    const auto now = Clock::now();
    const auto now_unix = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // One key per sale, whatever the recipient, so mails to different addresses share one limit.
    const std::string key = "receipt-mail:" + sale_id;
    if (store::CurrentHits(tx, key, kWindowSeconds, now_unix) >= kMailsPerSale) {
      throw Error(ErrorKind::kTooMany, "RATE_LIMIT",
                  "RATE_LIMIT: este comprobante ya se envió 10 veces en la última hora; espera un poco.");
    }
    // Hit, address and message are written in one transaction, so a message is not queued without
    // being counted.
    store::CountHit(tx, key, kWindowSeconds, now_unix);
    auto address = UrlOf(ctx, EnsureAddress(tx, Tokens(ctx), business_id, sale_id, now));
    message.text = MailText(files.paper, address);
    ctx.services.mail.Queue(tx, message);
    return address;
  });
  // Comes after Write has returned, so the woken mailer is not sent looking for a message still
  // being written.
  ctx.services.mail.Wake();
  return Reply::Row({{"url", url}, {"email", email}});
}

}  // namespace

void Register(rpc::Registry& procedures) {
  // The argument names must be the ones the handlers pass to args.text.
  procedures.Add({"share_sale_receipt", {{"target_sale_id", Type::kUuid}}, ShareSaleReceipt});
  procedures.Add({"revoke_sale_receipt", {{"target_sale_id", Type::kUuid}}, RevokeSaleReceipt});
  procedures.Add(
      {"send_sale_receipt", {{"target_sale_id", Type::kUuid}, {"target_email", Type::kText}}, SendSaleReceipt});
}

}  // namespace tendalia::receipts
