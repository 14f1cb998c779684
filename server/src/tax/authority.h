#pragma once
// The tax authority's receiving services, as a client sees them. Boletas go through the boleta
// service (REST: seed, token, EnvioBOLETA upload, status of the envelope and of each boleta);
// facturas and credit notes through the DTE service (SOAP seed and token, EnvioDTE upload, status
// of the upload). The same code talks to the real addresses and to any stand-in: only the base
// addresses differ. Calls go out over the network: never inside a database transaction.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "tax/documents.h"

namespace tendalia::tax {

// Where the two services answer, each a base address the services' paths are added to.
struct AuthorityAddresses {
  std::string boleta_api;     // seed, token and status of the boleta service
  std::string boleta_upload;  // its upload
  std::string dte;            // seed, token, upload and status of the DTE service
};
// The authority's addresses for a business's environment ("certification" or "production").
AuthorityAddresses RealAuthorityAddresses(const std::string& environment);
// One address for everything (a stand-in, the sandbox, or the authority moved).
AuthorityAddresses SingleAddress(const std::string& base);

// Who talks: the business (whose documents go) and the certificate's holder (who signs and sends).
struct Sender {
  std::string company_rut;  // "76543210-3"
  std::string sender_rut;
  Certificate certificate;
};

// What the authority decided of one document it received.
struct DocumentDecision {
  int document_type = 0;
  int64_t folio = 0;
  std::string status;  // accepted, accepted_with_remarks, rejected
  std::string detail;  // the reason or remarks; empty when accepted as it was
};

// The state of an uploaded envelope. Until `decided` the authority is still checking it. Once
// decided, `documents` holds a decision for each document the authority named; the others were
// accepted as they were.
struct EnvelopeState {
  bool decided = false;
  std::string state;  // the authority's own code, for the record
  std::vector<DocumentDecision> documents;
  // Facturas and credit notes go one per envelope, whose counts then decide that one document.
  std::string whole;  // when not empty: every document of the envelope has this status
  std::string whole_detail;
};

class AuthorityClient {
 public:
  struct Limits {
    std::chrono::seconds connect{10};
    std::chrono::seconds total{60};
  };
  explicit AuthorityClient(Limits limits) : limits_(limits) {}
  AuthorityClient() : AuthorityClient(Limits{}) {}

  // Uploads a signed envelope (UTF-8; it travels in ISO-8859-1 as the authority reads it) and
  // answers its track id. Throws with the authority's reason when it refuses the upload.
  std::string Upload(const AuthorityAddresses& at, bool boletas, const Sender& sender, const std::string& envelope,
                     std::stop_token stop);
  EnvelopeState Status(const AuthorityAddresses& at, bool boletas, const Sender& sender, const std::string& track_id,
                       std::stop_token stop);

 private:
  // A token of one service for one certificate, asked for again once it has expired or been refused.
  std::string Token(const AuthorityAddresses& at, bool boletas, const Sender& sender, std::stop_token stop);
  void Forget(const AuthorityAddresses& at, bool boletas, const Sender& sender);
  std::string TokenKey(const AuthorityAddresses& at, bool boletas, const Sender& sender) const;

  Limits limits_;
  std::mutex mutex_;
  std::map<std::string, std::pair<std::string, std::chrono::steady_clock::time_point>> tokens_;
};

// The signed request for a token: the seed inside <getToken>, signed as a whole document with the
// certificate (the boleta and DTE services take the same).
std::string SignedSeed(const std::string& seed, const Certificate& certificate);

}  // namespace tendalia::tax
