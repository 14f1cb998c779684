#pragma once
// Electronic tax documents as the rest of the server uses them: a sale or a return records its
// document inside its own write (folio taken, everything needed to sign it kept, the document due),
// and the Issuer signs due documents once that write has committed — at once for the request that
// made them, and in a sweep at start and every little while for whatever a crash or another path
// left due.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/rpc.h"
#include "core/clock.h"
#include "core/sealed.h"
#include "store/database.h"
#include "tax/documents.h"

namespace tendalia::tax {

// The authority CAFs are checked against: "sandbox" (the one built into this server) or "sii".
inline constexpr const char* kSandboxAuthority = "sandbox";
inline constexpr const char* kRealAuthority = "sii";
// What the key sealing certificates and folio keys is derived for, from the server's secret.
inline constexpr const char* kSealingPurpose = "tendalia tax documents secrets";

// A document recorded by a write (due until the Issuer signs it).
struct Issued {
  std::string id;
  int document_type = 0;
  int64_t folio = 0;
};

// What a sale's write knows of it.
struct SaleDocumentRequest {
  std::string business_id, branch_id, sale_id;
  std::optional<int> document_type;  // what the till asked; a boleta when absent
  std::optional<std::string> customer_id;
  std::string issued_on;  // the sale's day in the business's time zone
  SaleFigures figures;
};

// Inside the sale's write, after the sale's rows and before its audit events: nothing while the
// business has documents off; else the document with the next folio of its type. Refuses
// NO_FOLIOS (naming what to load) and INVALID_RECEIVER (a factura without a complete customer).
std::optional<Issued> IssueForSale(store::Tx& tx, const SaleDocumentRequest& request, Clock::time_point now);

// A return or cancellation of a sale that has a document: a credit note referencing it (code 1 when
// it annuls the whole document, 3 when it corrects amounts), with a folio of its own. Nothing when
// the sale has no document.
struct CreditNoteRequest {
  std::string business_id, sale_id, refund_id, reason;
  int code = 1;
  SaleFigures figures;  // what goes back
};
std::optional<Issued> IssueCreditNote(store::Tx& tx, const CreditNoteRequest& request, Clock::time_point now);

// "Reenviar": a rejected document issued again from the emitter's data as it stands now, with the
// next folio of its type (a rejected folio is never used again); the rejected one stays, replaced.
// Refuses NOT_REJECTED when the document is not one the authority rejected and nothing replaced.
Issued ReissueRejected(store::Tx& tx, const std::string& business_id, int document_type, int64_t folio,
                       Clock::time_point now);

// The sale's own document (boleta or factura) for its receipt, or null.
nlohmann::json ReceiptDocument(store::Tx& tx, const std::string& business_id, const std::string& sale_id);
// Whether the business issues documents now (the answer's `document` is null otherwise).
bool DocumentsEnabled(store::Tx& tx, const std::string& business_id);

// The sandbox authority's signing key, made and kept in the database by the first who asks.
std::string LoadOrCreateSandboxAuthorityKey(store::Database& db);

// Signs due documents after the writes that recorded them. Several servers may share a database:
// the sweep claims each document before signing it, and a signature is stored only where none is.
class Issuer {
 public:
  struct Options {
    std::chrono::milliseconds look_every{10000};
    // A document younger than this is left to the request that recorded it.
    std::chrono::milliseconds grace{5000};
    std::chrono::seconds claim_for{120};
  };
  // `secret` is the server's secret, from which the sealing key is derived; `authority` is
  // kSandboxAuthority or kRealAuthority. Starts the sweep (first look at once).
  Issuer(store::Database& db, std::string_view secret, std::string authority, Options options);
  Issuer(store::Database& db, std::string_view secret, std::string authority)
      : Issuer(db, secret, std::move(authority), Options{}) {}
  ~Issuer();
  Issuer(const Issuer&) = delete;
  Issuer& operator=(const Issuer&) = delete;

  // Once the write that recorded them has committed: hands them to the signing thread, so that a
  // sale is answered without waiting for its signature. A failure leaves them due, for the sweep.
  void Sign(const std::vector<Issued>& documents);
  // Signs now what the sale still has due, for a reader who wants its documents whole (the
  // receipt, the documents list); whichever signature is stored first stands.
  void SignDueOf(const std::string& business_id, const std::string& sale_id);
  // Signs what is due and older than the grace (all of it with `everything`); answers how many.
  int SignDue(bool everything);
  void Wake();
  // Called (on the signing thread) after documents were signed: they can go to the authority.
  // Set before the first sale.
  void OnSigned(std::function<void()> signed_callback);

  const Sealer& sealer() const { return sealer_; }
  const std::string& authority() const { return authority_; }
  // The keys CAFs must be signed with under this server's authority (the sandbox's is made the
  // first time it is needed).
  const AuthorityKeys& authority_keys();

 private:
  struct Cache;
  bool SignOne(const std::string& id);
  std::optional<SignedDocument> SignOnly(const std::string& id);
  static bool Store(store::Tx& tx, const std::string& id, const SignedDocument& document);
  void Signed();
  void Run(std::stop_token stop);

  store::Database& db_;
  Sealer sealer_;
  std::string authority_;
  std::once_flag keys_loaded_;
  AuthorityKeys keys_;
  Options options_;
  std::unique_ptr<Cache> cache_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool woken_ = false;
  std::function<void()> on_signed_;
  std::deque<std::string> queued_;  // documents just recorded, to sign before anything else
  std::jthread thread_;             // last: starts once everything above is ready, and stops first
};

// The settings, certificate, folio and document procedures.
void Register(rpc::Registry& procedures);

}  // namespace tendalia::tax
