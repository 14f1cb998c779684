// Catalog and stock ledger at size: a real server on a temporary SQLite file with 10,000 products.
// Prints a Markdown table: answer time and bytes of list_products and list_inventory, and
// adjust_inventory movements per second with 1 and 8 concurrent clients, next to the raw commit
// rate of the same file (single-row inserts, one transaction each, the same durability settings).

#include <httplib.h>
#include <sodium.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "app.h"
#include "auth/accounts.h"
#include "core/ids.h"
#include "workspace/workspace.h"

namespace {

using Clock = std::chrono::steady_clock;
using tendalia::App;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  const int products = argc > 1 ? std::stoi(argv[1]) : 10000;
  const double load_seconds = argc > 2 ? std::stod(argv[2]) : 5;
  const auto dir = std::filesystem::temp_directory_path() / ("tendalia-bench-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);

  tendalia::Config config;
  config.db_url = "sqlite:" + (dir / "t.db").string();
  config.data_dir = dir.string();
  config.mail = "outbox:" + (dir / "mail").string();
  config.listen = "127.0.0.1:" + std::to_string(30000 + getpid() % 20000);
  config.publishable_key = "sb_publishable_bench";
  App app(config);

  // Seed: one business, its two branches, the products with stock in the first branch.
  tendalia::Caller admin;
  std::string business, branch;
  {
    auto conn = app.db().acquire();
    tendalia::store::Transaction tx(*conn, tendalia::store::Transaction::Mode::kWrite);
    const auto account =
        tendalia::auth::CreateAccount(*conn, "carga@tienda.cl", "Carga", std::string("clave-carga-1"), true);
    business = tendalia::workspace::CreateBusiness(*conn, account.id, {"Carga", "Carga SpA", ""});
    tx.commit();
    admin = {account.id, "", account.email};
    branch = conn->query("SELECT id FROM branches WHERE business_id = $1", {business}).rows.at(0).text(0);
  }
  std::vector<std::string> ids;
  const auto seed_start = Clock::now();
  for (int i = 0; i < products; ++i) {
    ids.push_back(app.Invoke(admin, "create_product",
                             {{"target_business_id", business},
                              {"target_internal_code", "C-" + std::to_string(i)},
                              {"target_barcode", std::to_string(7800000000000 + i)},
                              {"target_name", "Producto de prueba número " + std::to_string(i)},
                              {"target_purchase_price", 1000 + i % 500},
                              {"target_sale_price", 1500 + i % 700},
                              {"target_minimum_stock", 5},
                              {"target_unit_code", "unidad"},
                              {"target_branch_id", branch},
                              {"target_initial_stock", 1000000}})
                      .body.get<std::string>());
  }
  const double seed_seconds = Seconds(Clock::now() - seed_start);

  // The ceiling: single-row inserts on the same file, one transaction each.
  double raw_commits_per_second = 0;
  {
    auto conn = app.db().acquire();
    conn->query("CREATE TABLE bench_raw (id TEXT PRIMARY KEY, n INTEGER)");
    const int n = 3000;
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
      tendalia::store::Transaction tx(*conn, tendalia::store::Transaction::Mode::kWrite);
      conn->query("INSERT INTO bench_raw (id, n) VALUES ($1, $2)", {tendalia::NewUuid(), int64_t{i}});
      tx.commit();
    }
    raw_commits_per_second = n / Seconds(Clock::now() - start);
  }

  std::thread server([&] { app.Listen(); });
  const auto port = std::stoi(config.listen.substr(config.listen.rfind(':') + 1));
  std::string token;
  for (int attempt = 0; attempt < 100 && token.empty(); ++attempt) {
    httplib::Client client("127.0.0.1", port);
    const auto res = client.Post("/auth/v1/token?grant_type=password", {{"apikey", config.publishable_key}},
                                 R"({"email":"carga@tienda.cl","password":"clave-carga-1"})", "application/json");
    if (res && res->status == 200)
      token = nlohmann::json::parse(res->body)["access_token"];
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const httplib::Headers headers = {{"apikey", config.publishable_key}, {"Authorization", "Bearer " + token}};

  std::cout << "| measure | value |\n|---|---|\n";
  std::cout << "| products seeded through create_product | " << products << " in " << seed_seconds << " s ("
            << static_cast<int>(products / seed_seconds) << "/s) |\n";
  for (const char* procedure : {"list_products", "list_inventory"}) {
    httplib::Client client("127.0.0.1", port);
    client.set_tcp_nodelay(true);
    const nlohmann::json args = {{"target_business_id", business}, {"target_branch_id", branch}};
    const std::string body = std::string(procedure) == "list_products"
                                 ? nlohmann::json({{"target_business_id", business}}).dump()
                                 : args.dump();
    size_t bytes = 0;
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) {
      const auto start = Clock::now();
      const auto res = client.Post(std::string("/rest/v1/rpc/") + procedure, headers, body, "application/json");
      times.push_back(Seconds(Clock::now() - start) * 1000);
      bytes = res ? res->body.size() : 0;
    }
    std::sort(times.begin(), times.end());
    std::cout << "| " << procedure << ", " << products << " rows | median " << times[times.size() / 2] << " ms, "
              << bytes / 1024 << " KiB |\n";
  }

  for (int clients : {1, 8}) {
    std::atomic<int64_t> done{0}, refused{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        httplib::Client client("127.0.0.1", port);
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);
        for (int64_t i = 0; !stop; ++i) {
          const nlohmann::json args = {{"target_business_id", business},
                                       {"target_branch_id", branch},
                                       {"target_product_id", ids[static_cast<size_t>((c * 7919 + i) % products)]},
                                       {"target_delta", -1},
                                       {"target_type", "loss"},
                                       {"target_reason", "Carga"},
                                       {"target_operation_id", tendalia::NewUuid()}};
          const auto res = client.Post("/rest/v1/rpc/adjust_inventory", headers, args.dump(), "application/json");
          (res && res->status == 200 ? done : refused)++;
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(load_seconds));
    stop = true;
    for (auto& t : threads) t.join();
    std::cout << "| adjust_inventory, " << clients << " client" << (clients > 1 ? "s" : "") << " | "
              << static_cast<int>(static_cast<double>(done) / load_seconds) << " movements/s"
              << (refused ? " (" + std::to_string(refused.load()) + " refused)" : std::string()) << " |\n";
  }
  std::cout << "| raw commit rate, same file and settings | " << static_cast<int>(raw_commits_per_second)
            << " commits/s |\n";
  app.Stop();
  server.join();
  std::filesystem::remove_all(dir);
  return 0;
}
