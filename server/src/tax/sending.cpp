/*
 * Delivers signed tax documents to the authority and brings its decisions back into the database.
 * One background thread first sends what is due and, when nothing is, asks about envelopes already
 * sent; it sleeps when neither has work. Documents are claimed in the database before any network
 * call, so several servers can share the work. Each step claims in one transaction, talks to the
 * authority outside it, and records the outcome in another. Failures are stored with a later time
 * to try again.
 */
#include "tax/sending.h"

#include <date/date.h>
#include <date/tz.h>

#include <algorithm>
#include <iostream>

#include "core/clock.h"
#include "customers/rut.h"
#include "store/named_row.h"
#include "tax/sending_sql.h"
#include "tax/store.h"
#include "tax/tax.h"

namespace tendalia::tax {
namespace {

using store::NamedRow;

// What a claim hands over. `xml` stays empty when the claim is only to follow an envelope, since
// nothing is signed then.
struct ClaimedDocument {
  std::string id, xml, sign_data;
  int document_type = 0;
  int64_t folio = 0, attempts = 0;
};

ClaimedDocument FromClaim(const store::Row& row, bool with_xml) {
  const NamedRow r(row);
  return {r.text("id"),        with_xml ? r.text("document_xml") : "",
          r.text("sign_data"), static_cast<int>(r.integer("document_type")),
          r.integer("folio"),  r.integer("send_attempts")};
}

// "12345678-5", as the services take a RUT, from however it was written.
std::string Dashed(std::string_view rut) {
  // The last character is the check digit, so "123456785" becomes "12345678-5". A key too short to
  // split is returned as it is.
  const auto key = customers::RutKey(rut);
  return key.size() < 2 ? key : key.substr(0, key.size() - 1) + "-" + key.back();
}

std::string LocalDateTime(Clock::time_point when, const std::string& zone) {
  // Rounded down to whole seconds, because %T would otherwise print fractions. An unknown zone
  // throws, which SendOne records as a failed attempt.
  const auto local = date::make_zoned(date::locate_zone(zone), std::chrono::floor<std::chrono::seconds>(when));
  return date::format("%FT%T", local.get_local_time());
}

}  // namespace

// Doubles with each attempt up to an hour: with a first pause of 100 ms, attempts 1, 2 and 3 wait
// 100, 200 and 400 ms. The loop stops once it reaches the hour, so a large count cannot overflow.
std::chrono::milliseconds SendDelay(int64_t attempts, std::chrono::milliseconds first) {
  auto delay = first;
  for (int64_t i = 1; i < attempts && delay < std::chrono::hours(1); ++i) delay *= 2;
  return std::min<std::chrono::milliseconds>(delay, std::chrono::hours(1));
}

Dispatcher::Dispatcher(store::Database& db, std::string_view secret,
                       std::function<AuthorityAddresses(const std::string&)> addresses, AuthorityClient::Limits limits,
                       Options options)
    : db_(db), sealer_(secret, kSealingPurpose), addresses_(std::move(addresses)), client_(limits), options_(options) {
  // Started in the body, when the members that Run uses are already built.
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

Dispatcher::~Dispatcher() {
  // The stop request also interrupts the wait in Run, which is given the token. Joining here ends
  // the thread before the members it uses are destroyed.
  thread_.request_stop();
  thread_.join();
}

void Dispatcher::Wake() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so that a wake arriving while the thread is busy or about to sleep is
    // not lost.
    woken_ = true;
  }
  wake_.notify_one();
}

void Dispatcher::Run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    try {
      // Sending goes first: an envelope is followed only when nothing is due to be sent, and that
      // is asked again after each one. The loop ends when both answer false.
      while (!stop.stop_requested() && (SendOne(stop) || FollowOne(stop))) {
      }
    } catch (const std::exception& e) {
      // The store was unavailable: the documents wait in it for the next look.
      std::cerr << "tendalia-server: tax sending: " << e.what() << "\n";
    }
    // Decisions fall due a pause after their envelope went out: look at least that often.
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, stop, std::min(options_.look_every, options_.first_pause), [this] { return woken_; });
    woken_ = false;
  }
}

// Reads and unseals the certificate for each envelope, so one replaced meanwhile is used from the
// next on. Without a certificate it throws, and the callers turn that into a later attempt.
Sender Dispatcher::SenderOf(const std::string& business_id, const std::string& emitter_rut) {
  const auto stored = db_.Read([&](store::Tx& tx) { return tx.query(sql::kCertificateOfBusiness, {business_id}); });
  if (stored.rows.empty()) throw std::runtime_error("the business has no certificate");
  const NamedRow r(stored.rows[0]);
  Sender sender{Dashed(emitter_rut), Dashed(r.text("signer_rut")), {}};
  sender.certificate =
      ReadCertificate(sealer_.Unseal(r.text("sealed_file")), sealer_.Unseal(r.text("sealed_password")), Clock::now());
  return sender;
}

// Sends one envelope. False means that nothing was due; true, even after a failure, tells Run to
// look again.
bool Dispatcher::SendOne(std::stop_token stop) {
  const auto now = Clock::now();
  // This read only picks the business and the service. What is really sent is settled by the
  // claims below.
  const auto lead = db_.Read([&](store::Tx& tx) { return tx.query(sql::kNextToSend, {ToIso(now)}); });
  if (lead.rows.empty()) return false;
  const auto business_id = lead.rows[0].text("business_id");
  const bool boletas = lead.rows[0].integer("document_type") == kBoleta;
  const int64_t limit = boletas ? static_cast<int64_t>(options_.boletas_per_envelope) : 1;
  const auto claimed = db_.Write([&](store::Tx& tx) {
    std::vector<ClaimedDocument> mine;
    // First and last document type of the batch: boletas travel alone, and the other service takes
    // the range from factura to credit note.
    const auto types =
        boletas ? std::pair<int64_t, int64_t>{kBoleta, kBoleta} : std::pair<int64_t, int64_t>{kFactura, kCreditNote};
    const auto batch = tx.query(sql::kBatchToSend, {business_id, types.first, types.second, ToIso(now), limit});
    for (const auto& row : batch.rows) {
      // Another server may have taken the document since the batch was read; then no row comes
      // back and it is left out. The claim is given an end, claim_for from now.
      const auto got = tx.query(sql::kClaimToSend, {row.text("id"), ToIso(now), ToIso(now + options_.claim_for)});
      if (got.rows.size() == 1) mine.push_back(FromClaim(got.rows[0], true));
    }
    return mine;
  });
  if (claimed.empty()) return true;  // another sender took them first: look again

  std::optional<std::string> error;
  std::string track_id, envelope;
  try {
    // The first document speaks for the batch: its emitter, resolution and time zone go on the
    // envelope.
    const auto pending = FromSignData(claimed.front().sign_data);
    const auto& emitter = pending.document.emitter;
    const auto sender = SenderOf(business_id, emitter.rut);
    const auto environment = db_.Read([&](store::Tx& tx) {
      const auto found = tx.query(sql::kEnvironmentOfBusiness, {business_id});
      return found.rows.empty() ? std::string("certification") : found.rows[0].text(0);
    });
    std::vector<std::string> documents;
    for (const auto& c : claimed) documents.push_back(c.xml);
    envelope = SignEnvelope(boletas,
                            {.emitter_rut = emitter.rut,
                             .sender_rut = sender.sender_rut,
                             .resolution_date = emitter.resolution_date,
                             .resolution_number = emitter.resolution_number,
                             .signed_at = LocalDateTime(Clock::now(), pending.time_zone)},
                            documents, sender.certificate);
    track_id = client_.Upload(addresses_(environment), boletas, sender, envelope, stop);
  } catch (const std::exception& e) {
    // Whatever failed, from the certificate to the upload, applies to the whole batch, since it
    // shares one envelope.
    error = e.what();
  }
  // Taken again because the upload may have been slow; the pauses count from its end.
  const auto after = Clock::now();
  db_.Write([&](store::Tx& tx) {
    for (const auto& c : claimed) {
      if (!error) {
        tx.query(sql::kMarkSent, {c.id, track_id, envelope, ToIso(after), ToIso(after + options_.first_pause)});
      } else {
        tx.query(sql::kTryLater,
                 {c.id, error->substr(0, 500), ToIso(after + SendDelay(c.attempts, options_.first_pause))});
      }
    }
  });
  if (error) std::cerr << "tendalia-server: tax documents not sent yet: " << *error << "\n";
  return true;
}

// Asks about one envelope and settles its claimed documents together. It answers true or false as
// SendOne does.
bool Dispatcher::FollowOne(std::stop_token stop) {
  const auto now = Clock::now();
  const auto lead = db_.Read([&](store::Tx& tx) { return tx.query(sql::kNextToFollow, {ToIso(now)}); });
  if (lead.rows.empty()) return false;
  const auto business_id = lead.rows[0].text("business_id");
  const auto track_id = lead.rows[0].text("track_id");
  const auto claimed = db_.Write([&](store::Tx& tx) {
    std::vector<ClaimedDocument> mine;
    for (const auto& row :
         tx.query(sql::kClaimToFollow, {business_id, track_id, ToIso(now), ToIso(now + options_.claim_for)}).rows) {
      mine.push_back(FromClaim(row, false));
    }
    return mine;
  });
  // Another server is already asking about this envelope; true makes Run look for the next one.
  if (claimed.empty()) return true;

  std::optional<std::string> error;
  EnvelopeState state;
  try {
    const bool boletas = claimed.front().document_type == kBoleta;
    const auto sender = SenderOf(business_id, FromSignData(claimed.front().sign_data).document.emitter.rut);
    const auto environment = db_.Read([&](store::Tx& tx) {
      const auto found = tx.query(sql::kEnvironmentOfBusiness, {business_id});
      return found.rows.empty() ? std::string("certification") : found.rows[0].text(0);
    });
    state = client_.Status(addresses_(environment), boletas, sender, track_id, stop);
  } catch (const std::exception& e) {
    error = e.what();
  }
  const auto after = Clock::now();
  db_.Write([&](store::Tx& tx) {
    for (const auto& c : claimed) {
      const auto next = ToIso(after + SendDelay(c.attempts, options_.first_pause));
      if (error) {
        tx.query(sql::kTryLater, {c.id, error->substr(0, 500), next});
      } else if (!state.decided) {
        // Not a failure: no error text is stored, and the question is repeated after a pause that
        // grows with the attempts.
        tx.query(sql::kTryLater, {c.id, nullptr, next});
      } else {
        // Starts from the decision on the whole envelope, or accepted if there is none, and lets a
        // document's own entry override it. If only folio 7 is listed as rejected, the others in
        // the envelope become accepted.
        std::string status = state.whole.empty() ? "accepted" : state.whole;
        std::string detail = state.whole_detail;
        for (const auto& d : state.documents) {
          // Both are compared because different document types can use the same folio number.
          if (d.document_type == c.document_type && d.folio == c.folio) {
            status = d.status;
            detail = d.detail;
          }
        }
        tx.query(sql::kDecide,
                 {c.id, status, detail.empty() ? store::Param(nullptr) : store::Param(detail), ToIso(after)});
      }
    }
  });
  if (error) std::cerr << "tendalia-server: tax envelope " << track_id << " not followed yet: " << *error << "\n";
  return true;
}

// Reads within the caller's transaction, and changes nothing. Fields that can be null, such as the
// track id before sending, come back as empty optionals.
std::vector<SendingEntry> ListSending(store::Tx& tx, bool rejected_only) {
  std::vector<SendingEntry> out;
  for (const auto& row : tx.query(rejected_only ? sql::kListRejected : sql::kListSending).rows) {
    const NamedRow r(row);
    out.push_back({r.text("business_id"), r.text("trade_name"), static_cast<int>(r.integer("document_type")),
                   r.integer("folio"), r.text("issued_on"), r.text("status"), r.text("created_at"),
                   r.integer("send_attempts"), r.optional_text("status_detail"), r.optional_text("send_next_at"),
                   r.optional_text("send_error"), r.optional_text("track_id"), r.optional_text("sent_at")});
  }
  return out;
}

}  // namespace tendalia::tax
