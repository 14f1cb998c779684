// Catalog and stock ledger at size: a real server on a temporary SQLite file (or the PostgreSQL
// database TENDALIA_BENCH_DB names) with 10,000 products.
// Prints a Markdown table: answer time and bytes of list_products and list_inventory, and
// adjust_inventory movements per second with 1 and 8 concurrent clients, next to the raw commit
// rate of the same database (single-row inserts, one transaction each, the same durability settings).

#include <iostream>

#include "core/ids.h"
#include "fixture.h"

// Seeds the catalogue in process through App::Invoke, then takes the raw commit rate, and only
// after that starts the server and measures reads and stock movements over HTTP. The ids gathered
// while seeding are what the movement load later picks from. Serve has to come before Call and
// Run, because both send the token it obtains.
int main(int argc, char** argv) {
  const int products = argc > 1 ? std::stoi(argv[1]) : 10000;
  const double seconds = argc > 2 ? std::stod(argv[2]) : 5;
  bench::Fixture f;
  std::vector<std::string> ids;
  const auto seed_start = bench::Clock::now();
  for (int i = 0; i < products; ++i) {
    ids.push_back(f.app()
                      .Invoke(f.admin(), "create_product",
                              {{"target_business_id", f.business()},
                               {"target_internal_code", "C-" + std::to_string(i)},
                               {"target_barcode", std::to_string(7800000000000 + i)},
                               {"target_name", "Producto de prueba número " + std::to_string(i)},
                               {"target_purchase_price", 1000 + i % 500},
                               {"target_sale_price", 1500 + i % 700},
                               {"target_minimum_stock", 5},
                               {"target_unit_code", "unidad"},
                               {"target_branch_id", f.branch()},
                               {"target_initial_stock", 1000000}})
                      .body.get<std::string>());
  }
  const double seed_seconds = bench::Seconds(bench::Clock::now() - seed_start);
  // Taken before Serve, so no HTTP request competes with these commits for the database; the
  // figure is printed last, as the yardstick for the rows above it.
  const double raw = f.RawCommitsPerSecond();
  f.Serve();

  std::cout << "| measure | value |\n|---|---|\n";
  std::cout << "| products created through create_product | " << static_cast<int>(products / seed_seconds) << "/s |\n";
  auto client = f.Client();
  for (const char* procedure : {"list_products", "list_inventory"}) {
    // Both arms spell out nlohmann::json so that the conditional has one type; list_inventory is
    // also given the branch.
    const nlohmann::json args =
        std::string(procedure) == "list_products"
            ? nlohmann::json{{"target_business_id", f.business()}}
            : nlohmann::json{{"target_business_id", f.business()}, {"target_branch_id", f.branch()}};
    std::vector<double> times;
    size_t bytes = 0;
    for (int i = 0; i < 7; ++i) {
      const auto [ms, size] = f.Call(*client, procedure, args);
      times.push_back(ms);
      bytes = size;
    }
    // With seven samples sorted, index 3 is the median, so a slow first call does not move the
    // figure much.
    std::sort(times.begin(), times.end());
    std::cout << "| " << procedure << ", " << products << " rows | median " << times[3] << " ms, " << bytes / 1024
              << " KiB |\n";
  }
  for (int clients : {1, 8}) {
    // Run calls this from several client threads at once, so it only reads the captured state. The
    // 7919 stride spreads the starting points: with 10,000 products client 0 starts at index 0,
    // client 1 at 7919 and client 2 at 5838, each then walking on one product per request. Every
    // request carries a new operation id.
    const auto load = f.Run(clients, seconds, "adjust_inventory", [&](int c, int64_t i) {
      return nlohmann::json{{"target_business_id", f.business()},
                            {"target_branch_id", f.branch()},
                            {"target_product_id", ids[static_cast<size_t>((c * 7919 + i) % products)]},
                            {"target_delta", -1},
                            {"target_type", "loss"},
                            {"target_reason", "Carga"},
                            {"target_operation_id", tendalia::NewUuid()}};
    });
    std::cout << "| adjust_inventory, " << clients << " client(s) | " << static_cast<int>(load.per_second)
              << " movements/s, p50 " << load.p50_ms << " ms, p99 " << load.p99_ms << " ms |\n";
  }
  std::cout << "| raw commit rate, same " << (f.engine() == "sqlite" ? "file and settings" : "database") << " | "
            << static_cast<int>(raw) << " commits/s |\n";
  return 0;
}
