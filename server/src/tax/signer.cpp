/*
 * Signs recorded tax documents on a thread of its own, so that a sale only has to queue an id.
 * Queued ids are signed in batches and stored together, while a periodic sweep picks up whatever
 * is still due, claiming each document so that servers sharing the database do not repeat each
 * other's work. A reader who needs a sale's documents at once can have them signed on its own
 * thread. These paths meet in SignOnly, which loads the data and keys and signs outside any write,
 * and in Store, which records the result. A callback then tells whoever sends the documents on.
 */
#include <date/date.h>
#include <date/tz.h>

#include <iostream>
#include <map>

#include "core/clock.h"
#include "tax/sql.h"
#include "tax/store.h"
#include "tax/tax.h"

namespace tendalia::tax {
namespace {

// Gives the wall-clock time in `zone`, without an offset. Flooring to seconds keeps fractions out
// of the text: 15:04:05.678 UTC on 15 January 2026 in America/Santiago gives 2026-01-15T12:04:05.
// An unknown zone name throws.
std::string LocalDateTime(Clock::time_point when, const std::string& zone) {
  const auto local = date::make_zoned(date::locate_zone(zone), std::chrono::floor<std::chrono::seconds>(when));
  return date::format("%FT%T", local.get_local_time());
}

// Bounds how much one write stores and how long a signed document waits for the others: 150 queued
// ids go as 64, 64 and 22.
constexpr size_t kSignBatch = 64;

}  // namespace

// Opened certificates and folio keys, so that a sale's signature costs two RSA signatures and no
// more: a certificate is opened again once the business uploads another.
struct Issuer::Cache {
  // Needed because the Issuer's thread and callers of SignDueOf can both be signing. It is held
  // only to copy entries in or out, not while a key is opened.
  std::mutex mutex;
  std::map<std::string, std::pair<std::string, Certificate>> certificates;  // business → (uploaded_at, opened)
  std::map<std::string, FolioAuthorization> folio_keys;                     // range id → authorisation
};

// The authority's name is checked before the thread starts, so a wrong one fails construction with
// nothing running. The thread starts last because Run uses the members set up above.
Issuer::Issuer(store::Database& db, std::string_view secret, std::string authority, Options options)
    : db_(db),
      sealer_(secret, kSealingPurpose),
      authority_(std::move(authority)),
      options_(options),
      cache_(std::make_unique<Cache>()) {
  if (authority_ != kSandboxAuthority && authority_ != kRealAuthority) {
    throw std::runtime_error("unknown tax authority: " + authority_ + " (sandbox or sii)");
  }
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

// The stop request also ends the wait in Run, so the join does not last until the next look.
// Joining here keeps the thread from touching members that are being destroyed.
Issuer::~Issuer() {
  thread_.request_stop();
  thread_.join();
}

const AuthorityKeys& Issuer::authority_keys() {
  // Loaded on first use and only once, whichever thread asks. If loading throws, the next call
  // tries again.
  std::call_once(keys_loaded_, [&] {
    if (authority_ == kSandboxAuthority) {
      keys_.public_keys_pem = {PublicKeyOf(LoadOrCreateSandboxAuthorityKey(db_))};
    } else {
      // No published key of the authority is carried yet: every CAF is refused until one is.
      std::cerr << "tendalia-server: no published key of the tax authority is known; folio files (CAF) are refused\n";
    }
  });
  return keys_;
}

void Issuer::OnSigned(std::function<void()> signed_callback) {
  std::lock_guard lock(mutex_);
  on_signed_ = std::move(signed_callback);
}

// Returns as soon as the ids are queued; signing happens in Run. The queue is only in memory, so
// ids lost with the process are left to the sweep.
void Issuer::Sign(const std::vector<Issued>& documents) {
  if (documents.empty()) return;
  {
    std::lock_guard lock(mutex_);
    for (const auto& d : documents) queued_.push_back(d.id);
    woken_ = true;
  }
  wake_.notify_one();
}

// Signs on the caller's thread and takes no claim, so it may overlap with Run. The document can
// then be signed twice, but SignOne counts it only if its own store changed the row.
void Issuer::SignDueOf(const std::string& business_id, const std::string& sale_id) {
  const auto due = db_.Read([&](store::Tx& tx) {
    std::vector<std::string> ids;
    for (const auto& r : tx.query(sql::kDueOfSale, {sale_id, business_id}).rows) ids.push_back(r.text("id"));
    return ids;
  });
  bool any = false;
  for (const auto& id : due) {
    try {
      // SignOne stands first so that it runs for each id; the other way round, the first success
      // would skip the rest.
      any = SignOne(id) || any;
    } catch (const std::exception& e) {
      // The reader sees it unsigned; the sweep tries it again.
      std::cerr << "tendalia-server: tax document " << id << " not signed yet: " << e.what() << "\n";
    }
  }
  if (any) Signed();
}

// The callback is copied under the lock and called outside it, so it may take its time or call
// back into the Issuer without a deadlock.
void Issuer::Signed() {
  std::function<void()> callback;
  {
    std::lock_guard lock(mutex_);
    callback = on_signed_;
  }
  if (callback) callback();
}

// False both when there was nothing left to sign and when the store changed no row. The signing is
// done before the write begins, so the database is not held during the RSA work.
bool Issuer::SignOne(const std::string& id) {
  const auto signed_document = SignOnly(id);
  if (!signed_document) return false;
  return db_.Write([&](store::Tx& tx) { return Store(tx, id, *signed_document); });
}

bool Issuer::Store(store::Tx& tx, const std::string& id, const SignedDocument& document) {
  return tx.query(sql::kStoreSigned, {id, document.xml, document.ted, NowIso()}).changes > 0;
}

// Loads the document, finds its certificate and folio key in the cache or opens them, and signs,
// writing nothing to the database. Nothing is returned when the document no longer needs signing;
// a missing certificate or a key that cannot be opened throws, and the callers log it and go on.
std::optional<SignedDocument> Issuer::SignOnly(const std::string& id) {
  const auto now = Clock::now();
  struct Loaded {
    std::string business_id, range_id, sign_data;
    std::optional<std::string> certificate_uploaded_at;
  };
  const auto loaded = db_.Read([&](store::Tx& tx) -> std::optional<Loaded> {
    const auto found = tx.query(sql::kToSign, {id});
    if (found.rows.empty()) return std::nullopt;
    const auto& r = found.rows[0];
    return Loaded{r.text("business_id"), r.text("range_id"), r.text("sign_data"),
                  r.optional_text("certificate_uploaded_at")};
  });
  if (!loaded) return std::nullopt;  // signed meanwhile
  if (!loaded->certificate_uploaded_at) throw std::runtime_error("the business has no certificate");

  std::optional<Certificate> certificate;
  std::optional<FolioAuthorization> caf;
  {
    std::lock_guard lock(cache_->mutex);
    const auto c = cache_->certificates.find(loaded->business_id);
    // The upload time is compared so that a newly uploaded certificate replaces the cached one at
    // the next signature.
    if (c != cache_->certificates.end() && c->second.first == *loaded->certificate_uploaded_at) {
      certificate = c->second.second;
    }
    if (const auto k = cache_->folio_keys.find(loaded->range_id); k != cache_->folio_keys.end()) caf = k->second;
  }
  auto pending = FromSignData(loaded->sign_data);
  if (!certificate || !caf) {
    db_.Read([&](store::Tx& tx) {
      if (!certificate) {
        const auto stored = ReadStoredCertificate(tx, loaded->business_id);
        if (!stored) throw std::runtime_error("the business has no certificate");
        auto file = sealer_.Unseal(stored->sealed_file);
        auto password = sealer_.Unseal(stored->sealed_password);
        certificate = ReadCertificate(file, password, now);
        std::lock_guard lock(cache_->mutex);
        // Filed under the upload time read together with the file, not the one loaded earlier, so
        // that an upload between the two reads cannot label one certificate with another's time.
        cache_->certificates[loaded->business_id] = {stored->uploaded_at, *certificate};
      }
      if (!caf) {
        const auto r = tx.query(sql::kRangeKey, {loaded->range_id}).rows.at(0);
        caf = FolioAuthorization{.emitter_rut = pending.document.emitter.rut,
                                 .legal_name = pending.document.emitter.legal_name,
                                 .document_type = static_cast<int>(r.integer("document_type")),
                                 .first_folio = r.integer("first_folio"),
                                 .last_folio = r.integer("last_folio"),
                                 .authorized_on = r.text("authorized_on"),
                                 .caf_xml = r.text("caf_xml"),
                                 .private_key_pem = sealer_.Unseal(r.text("sealed_key"))};
        std::lock_guard lock(cache_->mutex);
        cache_->folio_keys[loaded->range_id] = *caf;
      }
    });
  }
  // The stamp is the time of signing, not of the sale, in the time zone kept with the document.
  pending.document.stamped_at = LocalDateTime(now, pending.time_zone);
  return SignDocument(pending.document, *caf, *certificate);
}

// Signs what is due, 50 at a time, until a look finds nothing, and returns how many it signed.
// Unless `everything` is set, documents younger than the grace period are left to the queue, which
// normally gets to them first.
int Issuer::SignDue(bool everything) {
  int signed_count = 0;
  for (;;) {
    const auto now = Clock::now();
    const auto cutoff = ToIso(everything ? now : now - options_.grace);
    const auto due = db_.Read([&](store::Tx& tx) {
      std::vector<std::string> ids;
      for (const auto& r : tx.query(sql::kDue, {cutoff, ToIso(now), int64_t{50}}).rows) ids.push_back(r.text("id"));
      return ids;
    });
    if (due.empty()) {
      // Told once at the end, and only if something was signed, rather than once per document.
      if (signed_count > 0) Signed();
      return signed_count;
    }
    for (const auto& id : due) {
      // One server signs each: a claim keeps the others off it for a while, and lapses if this one dies.
      const bool mine = db_.Write([&](store::Tx& tx) {
        return !tx.query(sql::kClaim, {id, ToIso(Clock::now() + options_.claim_for), ToIso(Clock::now())}).rows.empty();
      });
      if (!mine) continue;
      try {
        if (SignOne(id)) ++signed_count;
      } catch (const std::exception& e) {
        std::cerr << "tendalia-server: tax document " << id << " not signed yet: " << e.what() << "\n";
      }
    }
  }
}

void Issuer::Wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_one();
}

void Issuer::Run(std::stop_token stop) {
  bool first = true;
  // Already past at the first check, so the first sweep runs at start.
  auto next_look = Clock::now();
  while (!stop.stop_requested()) {
    // What sales queued meanwhile is signed in turn and stored in one write, so that a busy
    // counter's signatures share commits instead of each waiting on the disk.
    for (;;) {
      std::vector<std::string> batch;
      {
        std::lock_guard lock(mutex_);
        while (!queued_.empty() && batch.size() < kSignBatch) {
          batch.push_back(std::move(queued_.front()));
          queued_.pop_front();
        }
      }
      if (batch.empty()) break;
      std::vector<std::pair<std::string, SignedDocument>> signed_documents;
      for (const auto& id : batch) {
        if (stop.stop_requested()) return;  // what is left stays due, for the next start's sweep
        try {
          if (auto document = SignOnly(id)) signed_documents.emplace_back(id, std::move(*document));
        } catch (const std::exception& e) {
          std::cerr << "tendalia-server: tax document " << id << " not signed yet: " << e.what() << "\n";
        }
      }
      // Nothing to store from this batch, but more ids may be queued, so the loop goes on instead
      // of ending.
      if (signed_documents.empty()) continue;
      try {
        db_.Write([&](store::Tx& tx) {
          for (const auto& [id, document] : signed_documents) Store(tx, id, document);
        });
        Signed();
      } catch (const std::exception& e) {
        std::cerr << "tendalia-server: tax documents not stored yet: " << e.what() << "\n";
      }
    }
    if (Clock::now() >= next_look) {
      try {
        // At start everything due is this server's to look at: whoever recorded it may have died.
        SignDue(first);
        // Reached only when the sweep did not throw, so a failed first sweep is repeated in full
        // at the next look.
        first = false;
      } catch (const std::exception& e) {
        std::cerr << "tendalia-server: tax documents: " << e.what() << "\n";
      }
      // Set after a failure too, so a database in trouble is asked again after the usual interval
      // and not in a tight loop.
      next_look = Clock::now() + options_.look_every;
    }
    std::unique_lock lock(mutex_);
    // Ends on a wake, a stop request or the time of the next look. Sign sets the flag under this
    // same mutex, so ids queued just before the wait are seen at once and not left until the next
    // look.
    wake_.wait_until(lock, stop, next_look, [this] { return woken_; });
    woken_ = false;
  }
}

}  // namespace tendalia::tax
