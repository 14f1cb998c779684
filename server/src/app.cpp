#include "app.h"

#include <httplib.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "audit/audit.h"
#include "auth/accounts.h"
#include "auth/jwt.h"
#include "auth/routes.h"
#include "cash/cash.h"
#include "catalog/catalog.h"
#include "core/error.h"
#include "core/sealed.h"
#include "customers/customers.h"
#include "expenses/expenses.h"
#include "http/protocol.h"
#include "http/security_headers.h"
#include "http/static_files.h"
#include "http/transport.h"
#include "inventory/inventory.h"
#include "mail/mailer.h"
#include "mail/outbox.h"
#include "online/online.h"
#include "payments/follow_up.h"
#include "payments/payments.h"
#include "payments/processor.h"
#include "payroll/payroll.h"
#include "purchasing/purchasing.h"
#include "receipts/receipts.h"
#include "reports/reports.h"
#include "sales/sales.h"
#include "store/migrate.h"
#include "suppliers/suppliers.h"
#include "tax/sandbox_authority.h"
#include "tax/sending.h"
#include "tax/tax.h"
#include "workspace/workspace.h"

namespace tendalia {

struct App::Http {
  http::Transport server;
};

namespace {

bool IsApiPath(const std::string& path) {
  for (const char* prefix : {"/auth/", "/rest/", "/storage/", "/functions/"}) {
    if (path.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

void SendFile(httplib::Response& res, const std::filesystem::path& file, const std::string& cache_control) {
  std::ifstream in(file, std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  res.set_header("Cache-Control", cache_control);
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(std::move(body), http::ContentTypeFor(file));
}

}  // namespace

App::App(Config config) : config_(std::move(config)) {
  if (config_.publishable_key.empty()) throw std::runtime_error("a publishable key is required (--publishable-key)");
  db_ = store::Database::Open(config_.db_url, {.sqlite_synchronous = config_.sqlite_synchronous});
  store::Migrate(*db_);
  std::string secret =
      auth::LoadOrCreateSecret(*db_, (std::filesystem::path(config_.data_dir) / "jwt-secret").string());
  signer_ = std::make_unique<auth::TokenSigner>(secret);
  const auto credentials = std::filesystem::path(config_.data_dir) / "smtp-credentials";
  mailer_ = mail::OpenMailer(config_.mail, std::filesystem::exists(credentials) ? credentials.string() : "", {},
                             mail::SmtpSecurity{.allow_plaintext = config_.mail_allow_plaintext});
  outbox_ = std::make_unique<mail::Outbox>(*db_, *mailer_, secret);
  tax_sending_ = std::make_unique<tax::Dispatcher>(
      *db_, secret,
      [config = config_](const std::string& environment) {
        if (!config.tax_authority_url.empty()) return tax::SingleAddress(config.tax_authority_url);
        // The sandbox authority answers on this server itself, reached as any authority is.
        if (config.tax_authority == tax::kSandboxAuthority)
          return tax::SingleAddress(tax::SandboxAuthorityAddress(config.listen));
        return tax::RealAuthorityAddresses(environment);
      },
      tax::AuthorityClient::Limits{},
      tax::Dispatcher::Options{.first_pause = std::chrono::milliseconds(config_.tax_send_pause_ms),
                               .boletas_per_envelope = static_cast<size_t>(config_.tax_boletas_per_envelope)});
  tax_ = std::make_unique<tax::Issuer>(*db_, secret, config_.tax_authority);
  receipt_tokens_ = std::make_unique<Sealer>(secret, "tendalia receipt address");
  tax_->OnSigned([sending = tax_sending_.get()] { sending->Wake(); });
  sodium_memzero(secret.data(), secret.size());
  services_ = std::make_unique<Services>(
      Services{config_, *db_, *signer_, *outbox_, auth::Authenticate, tax_.get(), receipt_tokens_.get()});
  workspace::Register(procedures_, tables_, functions_);
  catalog::Register(procedures_, tables_, buckets_);
  buckets_.SetObjectStore(files::OpenObjectStore(config_, *db_));
  inventory::Register(procedures_);
  purchasing::Register(procedures_);
  sales::Register(procedures_, tables_);
  cash::Register(procedures_);
  customers::Register(procedures_);
  suppliers::Register(tables_);
  expenses::Register(procedures_, tables_);
  online::Register(procedures_);
  payments_ = payments::Register(procedures_, functions_, *services_);
  if (payments_ && payments_->CanBeAsked()) {
    payment_follow_up_ = std::make_unique<payments::FollowUp>(*db_, payments_);
  }
  reports::Register(procedures_);
  payroll::Register(procedures_);
  audit::Register(procedures_);
  tax::Register(procedures_);
  receipts::Register(procedures_);
}

App::~App() = default;

rpc::Reply App::Invoke(const Caller& caller, const std::string& name, const nlohmann::json& args) {
  const auto* procedure = procedures_.Find(name);
  if (!procedure) throw NotFound("PGRST202", "No existe la función " + name + ".");
  Context context{*services_, caller, "", ""};
  return procedure->run(context, rpc::Registry::Validate(*procedure, args));
}

bool App::Listen() {
  http_ = std::make_unique<Http>();
  auto& server = http_->server;

  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "OPTIONS") return httplib::Server::HandlerResponse::Unhandled;
    res.status = 204;
    return httplib::Server::HandlerResponse::Handled;
  });
  server.set_post_routing_handler(
      [policy = http::ContentSecurityPolicy(config_)](const httplib::Request& req, httplib::Response& res) {
        http::AddCors(req, res);
        http::AddSecurityHeaders(res, policy);
      });
  // Answers that the transport makes itself (too large, not found) still get a JSON body, so the
  // client never mistakes them for success.
  server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    if (res.status == 413) {
      http::SendJson(res, 413,
                     {{"code", "PGRST413"},
                      {"details", nullptr},
                      {"hint", nullptr},
                      {"message", "El cuerpo es demasiado grande."}});
    } else if (IsApiPath(req.path)) {
      http::SendJson(res, res.status,
                     {{"code", std::to_string(res.status)},
                      {"details", nullptr},
                      {"hint", nullptr},
                      {"message", "Ruta no disponible."}});
    }
    http::AddCors(req, res);
  });
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    http::SendJson(
        res, 500,
        {{"code", "XX000"}, {"details", nullptr}, {"hint", nullptr}, {"message", "Error interno del servidor."}});
  });

  auth::RegisterRoutes(server, *services_);
  rpc::RegisterRoutes(server, *services_, procedures_);
  rest::RegisterRoutes(server, *services_, tables_);
  functions::RegisterRoutes(server, *services_, functions_);
  storage::RegisterRoutes(server, *services_, buckets_);
  payments::RegisterRoutes(server, *services_, payments_);
  receipts::RegisterRoutes(server, *services_);
  if (config_.tax_authority == tax::kSandboxAuthority) {
    tax::RegisterSandboxAuthority(server, *db_, tax_->authority_keys(), {.manual = config_.tax_sandbox_manual});
  }
  const auto no_bucket =
      http::Guard(*services_, http::Protocol::kStorage,
                  [](const auto&, auto&, Context&) -> void { throw NotFound("not_found", "Bucket not found"); },
                  {.needs_key = false, .authenticate = false});
  server.Get(R"(/storage/v1/.*)", no_bucket);
  server.Post(R"(/storage/v1/.*)", no_bucket);
  server.Put(R"(/storage/v1/.*)", no_bucket);
  server.Delete(R"(/storage/v1/.*)", no_bucket);

  // Signed update packages of the desktop program, published by dropping files in data-dir/updates.
  const auto updates = std::filesystem::path(config_.data_dir) / "updates";
  server.Get(R"(/updates/(.+))", [updates](const httplib::Request& req, httplib::Response& res) {
    const auto file = http::ResolveUnder(updates, req.path.substr(std::string("/updates").size()));
    if (!file || !std::filesystem::is_regular_file(*file)) {
      http::SendJson(res, 404, {{"error", "not_found"}, {"message", "No existe esa actualización."}});
      return;
    }
    SendFile(res, *file, "no-cache");
  });

  // The web interface: a file when one matches, else the entry page so the interface's router
  // resolves the route (deep links such as /tienda/<slug> or /restablecer-contrasena).
  if (!config_.ui_dir.empty()) {
    const std::filesystem::path ui = config_.ui_dir;
    server.Get(R"(/.*)", [ui](const httplib::Request& req, httplib::Response& res) {
      if (IsApiPath(req.path)) {
        http::SendJson(res, 404,
                       {{"code", "404"}, {"details", nullptr}, {"hint", nullptr}, {"message", "Ruta no disponible."}});
        return;
      }
      const auto file = http::ResolveUnder(ui, req.path);
      if (file && std::filesystem::is_regular_file(*file)) {
        const bool hashed = req.path.rfind("/assets/", 0) == 0;
        SendFile(res, *file, hashed ? "public, max-age=31536000, immutable" : "no-cache");
        return;
      }
      const auto index = ui / "index.html";
      if (!std::filesystem::is_regular_file(index)) {
        res.status = 404;
        res.set_content("interface not built", "text/plain");
        return;
      }
      SendFile(res, index, "no-cache");
    });
  }

  const auto colon = config_.listen.rfind(':');
  if (colon == std::string::npos) throw std::runtime_error("--listen must be HOST:PORT");
  const std::string host = config_.listen.substr(0, colon);
  const int port = std::stoi(config_.listen.substr(colon + 1));
  if (!server.Bind(host, port)) return false;
  std::cerr << "tendalia-server: listening on http://" << config_.listen << " (" << db_->engine() << ")\n";
  return server.Serve(
      {.workers = static_cast<size_t>(std::max(config_.threads, 1)), .max_body = http::kMaxJsonBody * 6});
}

void App::Stop() {
  if (http_) http_->server.Stop();
}

}  // namespace tendalia
