#pragma once
// What the server benchmarks share: a real server on a temporary SQLite file (or, with
// TENDALIA_BENCH_DB=postgresql://…, on that empty PostgreSQL database), a signed-in administrator
// of one business, and a closed-loop load runner.

#include <httplib.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "app.h"
#include "auth/accounts.h"
#include "workspace/workspace.h"

namespace bench {

using Clock = std::chrono::steady_clock;
inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

class Fixture {
 public:
  // `trusted_proxy`: the address whose X-Forwarded-For names the sender (benches of anonymous
  // procedures speak for many senders from one machine).
  explicit Fixture(const std::string& trusted_proxy = "") {
    if (sodium_init() < 0) throw std::runtime_error("libsodium");
    config_.trusted_proxy = trusted_proxy;
    dir_ = std::filesystem::temp_directory_path() / ("tendalia-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    const char* db = std::getenv("TENDALIA_BENCH_DB");
    config_.db_url = db && *db ? db : "sqlite:" + (dir_ / "t.db").string();
    // TENDALIA_BENCH_SQLITE_SYNCHRONOUS=normal measures what the disk's flushes cost against "full".
    if (const char* synchronous = std::getenv("TENDALIA_BENCH_SQLITE_SYNCHRONOUS"); synchronous && *synchronous)
      config_.sqlite_synchronous = synchronous;
    config_.data_dir = dir_.string();
    config_.mail = "outbox:" + (dir_ / "mail").string();
    port_ = 30000 + getpid() % 20000;
    config_.listen = "127.0.0.1:" + std::to_string(port_);
    config_.publishable_key = "sb_publishable_bench";
    app_ = std::make_unique<tendalia::App>(config_);
    engine_ = app_->db().engine();
    const auto account = app_->db().Write([&](tendalia::store::Tx& tx) {
      auto created = tendalia::auth::CreateAccount(tx, "carga@tienda.cl", "Carga", std::string("clave-carga-1"), true);
      business_ = tendalia::workspace::CreateBusiness(tx, created.id, {"Carga", "Carga SpA", ""});
      return created;
    });
    admin_ = {account.id, "", account.email};
    auto conn = app_->db().acquire();
    branch_ = conn->query("SELECT id FROM branches WHERE business_id = $1", {business_}).rows.at(0).text(0);
  }

  ~Fixture() {
    if (server_.joinable()) {
      app_->Stop();
      server_.join();
    }
    app_.reset();
    // TENDALIA_BENCH_KEEP=1 leaves the database behind for a look at its query plans.
    if (!std::getenv("TENDALIA_BENCH_KEEP")) std::filesystem::remove_all(dir_);
  }

  tendalia::App& app() { return *app_; }
  const tendalia::Config& config() const { return config_; }
  const tendalia::Caller& admin() const { return admin_; }
  const std::string& business() const { return business_; }
  const std::string& branch() const { return branch_; }

  const std::string& engine() const { return engine_; }

  // Single-row inserts on the same database, one transaction each, one after another: the ceiling
  // of any write of one client.
  double RawCommitsPerSecond(int n = 3000) {
    auto conn = app_->db().acquire();
    conn->query("CREATE TABLE IF NOT EXISTS bench_raw (id INTEGER PRIMARY KEY, n INTEGER)");
    const int64_t first = conn->query("SELECT COALESCE(MAX(id), 0) + 1 FROM bench_raw").rows.at(0).integer(0);
    const auto start = Clock::now();
    for (int64_t i = first; i < first + n; ++i) {
      tendalia::store::Transaction tx(*conn, tendalia::store::Transaction::Mode::kWrite);
      conn->query("INSERT INTO bench_raw (id, n) VALUES ($1, $2)", {i, i});
      tx.commit();
    }
    return n / Seconds(Clock::now() - start);
  }

  // Starts listening and signs the administrator in over HTTP.
  void Serve() {
    server_ = std::thread([this] { app_->Listen(); });
    for (int attempt = 0; attempt < 200 && token_.empty(); ++attempt) {
      httplib::Client client("127.0.0.1", port_);
      const auto res = client.Post("/auth/v1/token?grant_type=password", {{"apikey", config_.publishable_key}},
                                   R"({"email":"carga@tienda.cl","password":"clave-carga-1"})", "application/json");
      if (res && res->status == 200)
        token_ = nlohmann::json::parse(res->body)["access_token"];
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }

  std::unique_ptr<httplib::Client> Client() const {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client->set_keep_alive(true);
    client->set_tcp_nodelay(true);
    client->set_read_timeout(60);
    return client;
  }

  // One procedure call: answer time in milliseconds and body size.
  std::pair<double, size_t> Call(httplib::Client& client, const std::string& procedure,
                                 const nlohmann::json& args) const {
    const auto start = Clock::now();
    const auto res = client.Post("/rest/v1/rpc/" + procedure, Headers(), args.dump(), "application/json");
    const double ms = Seconds(Clock::now() - start) * 1000;
    if (!res || res->status >= 300) throw std::runtime_error(procedure + " failed" + (res ? ": " + res->body : ""));
    return {ms, res->body.size()};
  }

  struct Load {
    double per_second = 0;
    double p50_ms = 0;
    double p99_ms = 0;
    int64_t refused = 0;
  };

  // `clients` connections, each calling `next(client_index, i)` for its next request body, for
  // `seconds`; answers throughput and latency percentiles of the successful calls.
  Load Run(int clients, double seconds, const std::string& procedure,
           const std::function<nlohmann::json(int, int64_t)>& next) const {
    std::atomic<bool> stop{false};
    std::atomic<int64_t> refused{0};
    std::vector<std::vector<double>> times(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        auto client = Client();
        for (int64_t i = 0; !stop; ++i) {
          const auto body = next(c, i).dump();
          const auto start = Clock::now();
          const auto res = client->Post("/rest/v1/rpc/" + procedure, Headers(), body, "application/json");
          if (res && res->status < 300)
            times[static_cast<size_t>(c)].push_back(Seconds(Clock::now() - start) * 1000);
          else
            ++refused;
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : threads) t.join();
    std::vector<double> all;
    for (const auto& t : times) all.insert(all.end(), t.begin(), t.end());
    std::sort(all.begin(), all.end());
    Load load;
    load.refused = refused;
    if (all.empty()) return load;
    load.per_second = static_cast<double>(all.size()) / seconds;
    load.p50_ms = all[all.size() / 2];
    load.p99_ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return load;
  }

 private:
  httplib::Headers Headers() const {
    return {{"apikey", config_.publishable_key}, {"Authorization", "Bearer " + token_}};
  }

  std::filesystem::path dir_;
  tendalia::Config config_;
  int port_ = 0;
  std::unique_ptr<tendalia::App> app_;
  tendalia::Caller admin_;
  std::string business_, branch_, token_, engine_;
  std::thread server_;
};

}  // namespace bench
