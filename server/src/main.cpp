// tendalia-server: the backend of Tendalia. `serve` answers the interface; the other subcommands
// work on the same database, also while a server runs.

#include <sodium.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>

#include "access/memberships.h"
#include "app.h"
#include "audit/audit.h"
#include "auth/accounts.h"
#include "auth/password.h"
#include "core/error.h"
#include "customers/rut.h"
#include "demo.h"
#include "mail/store.h"
#include "store/backup.h"
#include "store/migrate.h"
#include "tax/sending.h"
#include "tax/tax.h"
#include "workspace/workspace.h"

namespace {

tendalia::App* g_app = nullptr;

void OnSignal(int) {
  if (g_app) g_app->Stop();
}

std::string ReadPasswordOrGenerate(bool& generated) {
  std::string password;
  if (!isatty(0)) std::getline(std::cin, password);
  generated = password.empty();
  return generated ? tendalia::auth::GeneratePassword() : password;
}

// One line per message; never the body, which carries one-time links.
void PrintOutbox(const std::vector<tendalia::mail::OutboxEntry>& entries) {
  // Subjects and errors come from people and mail servers: keep each message on its line.
  const auto line = [](std::string text) {
    for (auto& c : text)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return text;
  };
  for (const auto& m : entries) {
    std::cout << m.created_at << "  " << m.status << "  " << m.attempts
              << (m.attempts == 1 ? " attempt  " : " attempts  ") << line(m.recipient) << "  \"" << line(m.subject)
              << "\"";
    if (m.sent_at) std::cout << "  sent " << *m.sent_at;
    if (m.status == "pending" && m.next_attempt_at) std::cout << "  next try " << *m.next_attempt_at;
    if (m.last_error) std::cout << "  last error: " << line(*m.last_error);
    std::cout << "\n";
  }
  if (entries.empty()) std::cout << "no messages\n";
}

void PrintTaxDocuments(const std::vector<tendalia::tax::SendingEntry>& entries) {
  // Reasons come from the authority: keep each document on its line.
  const auto line = [](std::string text) {
    for (auto& c : text)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return text;
  };
  for (const auto& d : entries) {
    std::cout << d.created_at << "  " << line(d.business_name) << "  type " << d.document_type << " N° " << d.folio
              << "  " << d.issued_on << "  " << d.status << "  " << d.attempts
              << (d.attempts == 1 ? " attempt" : " attempts");
    if (d.track_id) std::cout << "  track " << line(*d.track_id);
    if (d.sent_at) std::cout << "  sent " << *d.sent_at;
    if ((d.status == "pending" || d.status == "sent") && d.next_attempt_at)
      std::cout << "  next try " << *d.next_attempt_at;
    if (d.status_detail) std::cout << "  detail: " << line(*d.status_detail);
    if (d.last_error) std::cout << "  last error: " << line(*d.last_error);
    std::cout << "\n";
  }
  if (entries.empty()) std::cout << "no tax documents\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) {
    std::cerr << "tendalia-server: libsodium could not start\n";
    return 1;
  }
  tendalia::Config config;
  // An installed server starts with no payment processor: the built-in sandbox lets anyone holding
  // a link mark it paid, so it is chosen on purpose (`make run`, the demo), never by default.
  config.payments = "none";
  // Likewise its folio files must come from the real tax authority; the sandbox is chosen on purpose.
  config.tax_authority = "sii";
  std::string allowed_redirects;
  CLI::App cli{"Tendalia server: the backend of the Tendalia shop program"};
  cli.require_subcommand(1);
  const auto db_option = [&](CLI::App* sub) {
    sub->add_option("--db", config.db_url, "sqlite:PATH or postgresql://…")
        ->envname("TENDALIA_DB")
        ->capture_default_str();
    sub->add_option("--data-dir", config.data_dir, "folder for the signing secret, mail outbox and files")
        ->envname("TENDALIA_DATA_DIR")
        ->capture_default_str();
  };

  auto* serve = cli.add_subcommand("serve", "answer the interface over HTTP");
  db_option(serve);
  serve->add_option("--listen", config.listen, "HOST:PORT")->envname("TENDALIA_LISTEN")->capture_default_str();
  serve->add_option("--public-url", config.public_url, "address the outside world uses for this server")
      ->envname("TENDALIA_PUBLIC_URL")
      ->capture_default_str();
  serve->add_option("--ui-dir", config.ui_dir, "built interface to serve at /")->envname("TENDALIA_UI_DIR");
  serve->add_option("--mail", config.mail, "outbox:DIR, smtp://HOST:PORT or smtps://HOST:PORT")
      ->envname("TENDALIA_MAIL")
      ->capture_default_str();
  serve
      ->add_flag("--mail-allow-plaintext", config.mail_allow_plaintext,
                 "send the SMTP password even when the mail server offers no STARTTLS (readable on the network)")
      ->envname("TENDALIA_MAIL_ALLOW_PLAINTEXT");
  serve->add_option("--publishable-key", config.publishable_key, "key every request must carry as apikey")
      ->envname("TENDALIA_PUBLISHABLE_KEY");
  serve->add_option("--allowed-redirects", allowed_redirects, "comma-separated origins e-mailed links may return to")
      ->envname("TENDALIA_ALLOWED_REDIRECTS");
  const auto pictures_option = [&](CLI::App* sub) {
    sub->add_option("--pictures", config.pictures, "where picture bytes live: folder (DATA_DIR/storage) or db")
        ->envname("TENDALIA_PICTURES")
        ->check(CLI::IsMember({"folder", "db"}))
        ->capture_default_str();
  };
  pictures_option(serve);
  serve
      ->add_option("--trusted-proxy", config.trusted_proxy,
                   "address of the reverse proxy whose X-Forwarded-For names the real sender")
      ->envname("TENDALIA_TRUSTED_PROXY");
  serve
      ->add_option("--refresh-reuse-seconds", config.refresh_reuse_seconds,
                   "seconds after a refresh during which the same refresh token answers the same session again")
      ->envname("TENDALIA_REFRESH_REUSE_SECONDS")
      ->check(CLI::Range(0, 300));
  serve
      ->add_option("--payments", config.payments,
                   "payment processor for payment links: none (not set up), sandbox (a test processor: no money "
                   "moves), or flow (keys in DATA_DIR/flow-credentials)")
      ->envname("TENDALIA_PAYMENTS")
      ->check(CLI::IsMember({"none", "sandbox", "flow"}))
      ->capture_default_str();
  serve
      ->add_option("--tax-authority", config.tax_authority,
                   "whose key folio files (CAF) must carry: sii (the tax authority) or sandbox (the test authority "
                   "built into this server; its documents are worth nothing); sandbox-manual is the sandbox where "
                   "each document waits on its page /sii-sandbox/ to be accepted or rejected")
      ->envname("TENDALIA_TAX_AUTHORITY")
      ->check(CLI::IsMember({"sandbox", "sandbox-manual", "sii"}))
      ->capture_default_str();
  serve
      ->add_option("--tax-authority-url", config.tax_authority_url,
                   "send tax documents to this address instead of the one --tax-authority implies")
      ->envname("TENDALIA_TAX_AUTHORITY_URL");
  serve
      ->add_option("--tax-send-pause-ms", config.tax_send_pause_ms,
                   "the first pause before sending a tax document again or asking for its decision (doubling)")
      ->envname("TENDALIA_TAX_SEND_PAUSE_MS")
      ->check(CLI::Range(50, 3600000))
      ->capture_default_str();
  serve->add_option("--threads", config.threads, "worker threads")->envname("TENDALIA_THREADS")->capture_default_str();
  serve
      ->add_option("--sqlite-synchronous", config.sqlite_synchronous,
                   "full: every acknowledged write is on disk; normal: faster, but a power loss may take back "
                   "the last acknowledged writes")
      ->envname("TENDALIA_SQLITE_SYNCHRONOUS")
      ->check(CLI::IsMember({"full", "normal"}))
      ->capture_default_str();

  auto* migrate = cli.add_subcommand("migrate", "apply pending schema migrations");
  db_option(migrate);

  auto* user = cli.add_subcommand("user", "manage accounts");
  user->require_subcommand(1);
  auto* user_add = user->add_subcommand("add", "create a confirmed account; password from standard input or generated");
  db_option(user_add);
  std::string email, name;
  user_add->add_option("--email", email)->required();
  user_add->add_option("--name", name);
  bool unconfirmed = false;
  user_add->add_flag("--unconfirmed", unconfirmed, "leave the e-mail address unconfirmed");

  auto* business = cli.add_subcommand("business", "manage businesses");
  business->require_subcommand(1);
  auto* business_add = business->add_subcommand("add", "create a business with its first branch and administrator");
  db_option(business_add);
  std::string trade_name, legal_name, rut, admin_email;
  business_add->add_option("--trade-name", trade_name)->required();
  business_add->add_option("--legal-name", legal_name)->required();
  business_add->add_option("--rut", rut);
  business_add->add_option("--admin", admin_email, "e-mail of an existing account")->required();

  auto* member = cli.add_subcommand("member", "manage memberships");
  member->require_subcommand(1);
  auto* member_add = member->add_subcommand("add", "give an existing account a role in a business");
  db_option(member_add);
  std::string business_id, role;
  member_add->add_option("--business", business_id)->required();
  member_add->add_option("--email", email)->required();
  member_add->add_option("--role", role)->required()->check(CLI::IsMember({"admin", "cashier", "inventory", "viewer"}));

  auto* mail = cli.add_subcommand("mail", "the e-mail outbox");
  mail->require_subcommand(1);
  auto* mail_list =
      mail->add_subcommand("list", "queued e-mail, oldest first: when, to whom, subject, attempts, state");
  db_option(mail_list);
  bool failed_only = false;
  mail_list->add_flag("--failed", failed_only, "only messages given up or waiting again after an error");

  auto* audit = cli.add_subcommand("audit", "the audit log");
  audit->require_subcommand(1);
  auto* audit_verify = audit->add_subcommand(
      "verify", "walk the audit chains; exits non-zero naming the first event that breaks each chain");
  db_option(audit_verify);
  std::string audit_business;
  audit_verify->add_option("--business", audit_business, "only this business's chain");

  auto* tax = cli.add_subcommand("tax", "electronic tax documents");
  tax->require_subcommand(1);
  auto* sandbox_caf = tax->add_subcommand(
      "sandbox-caf", "print a folio file (CAF) signed by the sandbox tax authority, for --tax-authority sandbox");
  db_option(sandbox_caf);
  auto* tax_list = tax->add_subcommand(
      "list", "tax documents, oldest first: type, folio, state with the authority, attempts, last error");
  db_option(tax_list);
  bool rejected_only = false;
  tax_list->add_flag("--rejected", rejected_only, "only documents the authority rejected");
  std::string caf_rut, caf_legal_name = "Contribuyente de prueba";
  int caf_type = 39;
  int64_t caf_from = 1, caf_to = 1;
  sandbox_caf->add_option("--rut", caf_rut, "the business's RUT")->required();
  sandbox_caf->add_option("--legal-name", caf_legal_name)->capture_default_str();
  sandbox_caf->add_option("--type", caf_type, "39 boleta, 33 factura, 61 nota de crédito")
      ->required()
      ->check(CLI::IsMember({33, 39, 61}));
  sandbox_caf->add_option("--from", caf_from, "first folio")
      ->required()
      ->check(CLI::Range(int64_t{1}, int64_t{999999999}));
  sandbox_caf->add_option("--to", caf_to, "last folio")->required()->check(CLI::Range(int64_t{1}, int64_t{999999999}));

  auto* backup = cli.add_subcommand(
      "backup", "copy the SQLite database to a file, also while the server runs (PostgreSQL: use pg_dump)");
  db_option(backup);
  std::string backup_destination;
  backup->add_option("destination", backup_destination, "file to write the copy to (replaced if it exists)")
      ->required();

  auto* demo = cli.add_subcommand("demo", "create the demo business and its administrator (once)");
  db_option(demo);
  pictures_option(demo);

  CLI11_PARSE(cli, argc, argv);

  try {
    for (size_t start = 0; start < allowed_redirects.size();) {
      const auto end = std::min(allowed_redirects.find(',', start), allowed_redirects.size());
      if (end > start) config.allowed_redirects.push_back(allowed_redirects.substr(start, end - start));
      start = end + 1;
    }
    if (config.tax_authority == "sandbox-manual") {
      config.tax_authority = tendalia::tax::kSandboxAuthority;
      config.tax_sandbox_manual = true;
    }
    if (serve->parsed()) {
      tendalia::App app(config);
      g_app = &app;
      std::signal(SIGINT, OnSignal);
      std::signal(SIGTERM, OnSignal);
      if (!app.Listen()) {
        std::cerr << "tendalia-server: cannot listen on " << config.listen << "\n";
        return 1;
      }
      g_app = nullptr;
      return 0;
    }
    // Before opening the store, which would migrate it: a backup copies the database as it is.
    if (backup->parsed()) {
      tendalia::store::Backup(config.db_url, backup_destination);
      std::cout << "backup written to " << backup_destination << "\n";
      return 0;
    }
    auto db = tendalia::store::Database::Open(config.db_url);
    const auto applied = tendalia::store::Migrate(*db);
    if (migrate->parsed()) {
      for (const auto& m : applied) std::cout << "applied " << m << "\n";
      std::cout << (applied.empty() ? "database is up to date\n" : "");
      return 0;
    }
    if (user_add->parsed()) {
      bool generated = false;
      const auto password = ReadPasswordOrGenerate(generated);
      const auto account = db->Write([&](tendalia::store::Tx& tx) {
        return tendalia::auth::CreateAccount(tx, email, name, password, !unconfirmed);
      });
      std::cout << account.id << "\n";
      if (generated) std::cerr << "password (shown once): " << password << "\n";
      return 0;
    }
    if (business_add->parsed()) {
      const auto id = db->Write([&](tendalia::store::Tx& tx) {
        const auto account = tendalia::auth::FindAccountByEmail(tx, admin_email);
        if (!account) throw std::runtime_error("no account with e-mail " + admin_email);
        return tendalia::workspace::CreateBusiness(tx, account->id, {trade_name, legal_name, rut});
      });
      std::cout << id << "\n";
      return 0;
    }
    if (member_add->parsed()) {
      db->Write([&](tendalia::store::Tx& tx) {
        const auto account = tendalia::auth::FindAccountByEmail(tx, email);
        if (!account) throw std::runtime_error("no account with e-mail " + email);
        tendalia::access::AddMembership(tx, account->id, business_id, role, "active");
        tendalia::audit::Record(
            tx, {},
            {business_id,
             "member.added",
             {"member", account->id, account->full_name.empty() ? account->email : account->full_name},
             {},
             {{"email", account->email}, {"role", role}}});
      });
      return 0;
    }
    if (mail_list->parsed()) {
      PrintOutbox(db->Read([&](tendalia::store::Tx& tx) { return tendalia::mail::ListMessages(tx, failed_only); }));
      return 0;
    }
    if (tax_list->parsed()) {
      PrintTaxDocuments(
          db->Read([&](tendalia::store::Tx& tx) { return tendalia::tax::ListSending(tx, rejected_only); }));
      return 0;
    }
    if (audit_verify->parsed()) {
      const auto breaks = db->Read([&](tendalia::store::Tx& tx) {
        return tendalia::audit::Verify(tx, audit_business.empty() ? std::nullopt : std::optional(audit_business));
      });
      for (const auto& b : breaks) {
        std::cout << "business " << b.business_id << ": event " << b.seq << ": " << b.problem << "\n";
      }
      if (breaks.empty()) std::cout << "audit chains intact\n";
      return breaks.empty() ? 0 : 1;
    }
    if (sandbox_caf->parsed()) {
      if (caf_to < caf_from) throw std::runtime_error("--to must not be below --from");
      if (!tendalia::customers::IsValidRut(caf_rut)) throw std::runtime_error("--rut is not a valid RUT");
      // Written in the ISO-8859-1 its declaration names, as the authority's files are.
      std::cout << tendalia::tax::Latin1(tendalia::tax::MakeSandboxCaf(
          tendalia::tax::LoadOrCreateSandboxAuthorityKey(*db), caf_rut, caf_legal_name, caf_type, caf_from, caf_to,
          tendalia::LocalDate(tendalia::Clock::now(), "America/Santiago")));
      return 0;
    }
    if (demo->parsed()) {
      // The demo shop's folio files come from the sandbox authority.
      config.tax_authority = "sandbox";
      tendalia::App app(config);
      const auto created = tendalia::CreateDemo(app);
      if (!created) {
        std::cout << "the demo business already exists\n";
        return 0;
      }
      std::cout << "Demo business \"Tendalia Demo\" created.\n"
                << "  e-mail:   " << created->email << "\n"
                << "  password: " << created->password << "   (shown only this once)\n";
      return 0;
    }
  } catch (const tendalia::Error& e) {
    std::cerr << "tendalia-server: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "tendalia-server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
