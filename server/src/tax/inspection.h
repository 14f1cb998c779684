#pragma once
// How the tax authority checks what it receives, for the sandbox authority: an envelope against
// the authority's schema and its signature, each document's signature and stamp (TED) against the
// folio authorisation inside it, and a request for a token against the seed it signs. Signatures
// are checked with the certificate each one carries, as the authority does.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tax/documents.h"

namespace tendalia::tax {

struct InspectedDocument {
  int document_type = 0;
  int64_t folio = 0;
  std::string emitter_rut, issued_on;
  int64_t total = 0;
  std::string digest;   // the signed Documento's digest: the same document received twice has the same
  std::string caf_xml;  // the <CAF> its stamp carries, flattened
  std::string problem;  // why the authority would reject it; empty when sound
};

struct InspectedEnvelope {
  // Why the envelope as a whole is refused, with the authority's state code (RCT, RSC, RFR);
  // empty when it may be processed document by document.
  std::string state_code, problem;
  std::string emitter_rut, sender_rut;
  std::vector<InspectedDocument> documents;
};

// `envelope` is the file as uploaded (ISO-8859-1 bytes, or UTF-8 under the same declaration).
InspectedEnvelope InspectEnvelope(std::string_view envelope, bool boletas, const AuthorityKeys& keys);

// The seed inside a signed request for a token, when its signature verifies with the certificate
// it carries; nothing otherwise.
std::optional<std::string> SignedSeedOf(std::string_view request);

namespace detail {
// The authority's schemas by file name, as published (ISO-8859-1).
const std::vector<std::pair<std::string, std::string_view>>& EmbeddedSchemas();
}  // namespace detail

}  // namespace tendalia::tax
