#pragma once
// The sandbox tax authority's receiving side, served by the server itself under kSandboxAuthorityPath
// with the request and answer shapes of the authority's services (seed, token, upload, status of
// the boleta service and of the DTE service). It checks each envelope as the authority would and
// decides each document: at once, or, in manual mode, when someone decides it on its page.
// Everything it received is kept in the database, so servers sharing one answer alike.
//
// Only the machine itself talks to it (the server's own sender, and whoever opens its page on
// that machine): requests from elsewhere are answered 404. Its page's decisions carry a form
// token made when the server starts.

#include <httplib.h>

#include <string>

#include "store/database.h"
#include "tax/documents.h"

namespace tendalia::tax {

inline constexpr const char* kSandboxAuthorityPath = "/sii-sandbox";

struct SandboxAuthorityOptions {
  bool manual = false;  // documents wait on the page for "Aceptar", "Aceptar con reparos" or "Rechazar"
};

// `keys` are the sandbox authority's own (the CAFs it issued are signed with them); they must
// outlive the server.
void RegisterSandboxAuthority(httplib::Server& server, store::Database& db, const AuthorityKeys& keys,
                              SandboxAuthorityOptions options);

// The base address the server's own sender reaches the sandbox at, from its --listen address.
std::string SandboxAuthorityAddress(const std::string& listen);

}  // namespace tendalia::tax
