#pragma once
#include <string>
#include <vector>

namespace tendalia {

#ifndef TENDALIA_DEFAULT_PUBLISHABLE_KEY
#define TENDALIA_DEFAULT_PUBLISHABLE_KEY ""
#endif

// Settings of one server process; each comes from a flag or a TENDALIA_<NAME> variable.
struct Config {
  std::string db_url = "sqlite:var/tendalia.db";
  std::string listen = "127.0.0.1:54321";
  std::string public_url = "http://127.0.0.1:54321";
  std::string data_dir = "var/";
  // Where picture bytes live: "folder" (DATA_DIR/storage) or "db" (the database, which every
  // server sharing it reads alike).
  std::string pictures = "folder";
  std::string ui_dir;
  std::string mail = "outbox:var/mail/";
  // Send SMTP credentials to a server that offers no STARTTLS (readable by anyone on the path).
  bool mail_allow_plaintext = false;
  std::string publishable_key = TENDALIA_DEFAULT_PUBLISHABLE_KEY;
  std::vector<std::string> allowed_redirects;  // origins, e.g. http://localhost:5173
  // The reverse proxy in front of the server, whose X-Forwarded-For names the real sender; empty:
  // requests come straight from their senders.
  std::string trusted_proxy;
  // A refresh token presented again within this many seconds of its rotation is a second window of
  // the same session refreshing at the same moment, not a stolen copy: it gets tokens of that
  // session. Later, a second use still ends the session.
  int refresh_reuse_seconds = 10;
  // Which payment processor makes checkout pages and confirms payments: "sandbox" is the one
  // built into this server; "flow" is Flow (flow.cl), with the shop's keys in the data dir.
  std::string payments = "sandbox";
  // Whose key folio files (CAF) must carry: "sandbox" (the tax authority built into this server,
  // for trying documents out) or "sii" (the real one).
  std::string tax_authority = "sandbox";
  // Under the sandbox: each document it receives waits on its page for someone to decide it.
  bool tax_sandbox_manual = false;
  // Where documents are sent instead of the address the authority implies (a stand-in, or the
  // authority moved); empty for that address.
  std::string tax_authority_url;
  // How the sender of tax documents paces itself: the first pause after a failed try and before
  // asking for an envelope's decision (doubling after each try), and the boletas one envelope
  // carries (the authority's limit).
  int tax_send_pause_ms = 30000;
  int tax_boletas_per_envelope = 500;
  int threads = 16;
  // How SQLite keeps commits: "full" (each acknowledged write is on disk) or "normal" (faster; a
  // power loss may take back the last acknowledged writes). PostgreSQL keeps its own setting.
  std::string sqlite_synchronous = "full";
};

}  // namespace tendalia
