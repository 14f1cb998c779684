/*
 * Answers a customer's request for a shared receipt as a page, a PDF or an XML. One read
 * transaction checks the client's misses, resolves the token and loads the files, and leaves an
 * outcome that decides the rest: 429, a counted 404, or the receipt. A tax document still without
 * its stamp is signed and the files are read again before the format is chosen. Pages and
 * downloads leave with the same sealed headers.
 */
#include <httplib.h>

#include <iostream>

#include "core/clock.h"
#include "core/ids.h"
#include "http/client_address.h"
#include "receipts/receipts.h"
#include "receipts/store.h"
#include "receipts/view.h"
#include "store/rate_limit.h"
#include "tax/documents.h"
#include "tax/tax.h"

namespace tendalia::receipts {
namespace {

// Only what a token can look like is looked up; anything else is a miss without a query.
bool TokenShaped(const std::string& text) {
  if (text.size() < 20 || text.size() > 64) return false;
  for (char c : text) {
    // isalnum is undefined for negative values, and a byte above 127 may be one as a plain char,
    // hence the cast.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  }
  return true;
}

// Every answer of these addresses: never cached, never indexed, never framed, no referrer, and
// a policy under which the page can run nothing.
void Seal(httplib::Response& res, int status, const std::string& nonce) {
  res.status = status;
  res.set_header("Content-Security-Policy", PagePolicy(nonce));
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Robots-Tag", "noindex, nofollow");
}

void SendPage(httplib::Response& res, int status, const Files* files) {
  // One nonce goes into both the policy header and the style tag; with two different ones the
  // browser would drop the page's styles.
  const auto nonce = RandomToken(16);
  Seal(res, status, nonce);
  res.set_content(ReceiptPage(files, nonce), "text/html; charset=utf-8");
}

void SendTooMany(httplib::Response& res) {
  const auto nonce = RandomToken(16);
  Seal(res, 429, nonce);
  res.set_header("Retry-After", std::to_string(kWindowSeconds));
  res.set_content(ReceiptPage(nullptr, nonce), "text/html; charset=utf-8");
}

void SendFile(httplib::Response& res, std::string bytes, const std::string& type, const std::string& name) {
  // A download has no style block, so this nonce merely fills the policy.
  Seal(res, 200, RandomToken(16));
  res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
  res.set_content(std::move(bytes), type);
}

}  // namespace

void RegisterRoutes(httplib::Server& server, Services& services) {
  const std::string pattern = std::string(kPath) + "(.*)";
  server.Get(pattern, [&services](const httplib::Request& req, httplib::Response& res) {
    const std::string token = req.matches[1];
    const auto now = Clock::now();
    const auto now_unix = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const auto misses_key = "receipt-page:misses:" + http::ClientAddress(req, services.config);
    enum class Outcome { kShown, kMissing, kGuessing };
    auto outcome = Outcome::kMissing;
    std::optional<SharedSale> shared;
    std::optional<Files> files;
    services.db.Read([&](store::Tx& tx) {
      // After 30 recorded misses the next request is refused before its token is looked up, even a
      // real one. Refused requests add no further miss.
      if (store::CurrentHits(tx, misses_key, kWindowSeconds, now_unix) >= kMissesPerClient) {
        outcome = Outcome::kGuessing;
        return;
      }
      if (TokenShaped(token)) shared = SaleOfToken(tx, token, now);
      if (!shared) return;
      files = FilesOf(tx, shared->business_id, shared->sale_id);
      outcome = Outcome::kShown;
    });
    if (outcome == Outcome::kGuessing) return SendTooMany(res);
    if (outcome == Outcome::kMissing) {
      // Only addresses that lead nowhere are counted: a customer opening a real one never writes.
      services.db.Write([&](store::Tx& tx) { store::CountHit(tx, misses_key, kWindowSeconds, now_unix); });
      return SendPage(res, 404, nullptr);
    }
    // Points into files, so it must not be used once files is assigned again below; the XML branch
    // looks the document up anew.
    const auto& document = files->paper.receipt["document"];
    if (document.is_object() && document["ted"].is_null() && services.tax) {
      // Opened before its signature (moments after the sale): signed now, so the page has its stamp.
      services.tax->SignDueOf(shared->business_id, shared->sale_id);
      // Signing changes what is stored, while files still holds the copy read before it.
      files = services.db.Read([&](store::Tx& tx) { return FilesOf(tx, shared->business_id, shared->sale_id); });
    }
    const auto format = req.get_param_value("formato");
    if (format == "pdf") {
      return SendFile(res, ReceiptPdf(files->paper), "application/pdf", FileStem(files->paper) + ".pdf");
    }
    if (format == "xml") {
      // An XML that is not there yet answers 404 without counting a miss, since the address itself
      // was good.
      if (!files->paper.receipt["document"].is_object() || !files->document_xml) return SendPage(res, 404, nullptr);
      return SendFile(res, tax::Latin1(*files->document_xml), "application/xml; charset=ISO-8859-1",
                      FileStem(files->paper) + ".xml");
    }
    SendPage(res, 200, &*files);
  });
}

}  // namespace tendalia::receipts
