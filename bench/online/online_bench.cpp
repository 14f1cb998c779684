// Online sales at size: a real server on a temporary SQLite file (or the PostgreSQL database
// TENDALIA_BENCH_DB names). Prints a Markdown table: the answer time and bytes of get_public_store
// for a storefront of 2,000 products, and create_public_order per second from 1 and 16 phones.
// Every order comes from a sender address of its own (through the trusted proxy's header) and
// each client orders from a storefront of its own, so the per-sender and per-storefront limits
// measure their cost without refusing: a client stops short of its storefront's hourly limit.

#include <httplib.h>

#include <iostream>

#include "core/ids.h"
#include "fixture.h"
#include "online/rules.h"

namespace {

// Builds one large storefront for timing reads and seventeen small ones for timing orders, then
// drives both over HTTP as an anonymous shopper. Stocked fills a business in process and hands
// back the slug and product ids that the requests need. Orders runs one thread per storefront and
// merges their latencies once all have been joined. All the stocking happens before the server
// starts listening, so none of it falls inside a measurement.
struct Storefront {
  std::string business, slug;
  std::vector<std::string> products;
};

Storefront Stocked(bench::Fixture& f, const std::string& business, int products) {
  Storefront store{business, "", {}};
  auto conn = f.app().db().acquire();
  // The business must already exist with a slug and a branch: rows.at(0) expects a row from both
  // queries.
  store.slug = conn->query("SELECT public_store_slug FROM businesses WHERE id = $1", {business}).rows.at(0).text(0);
  const auto branch = conn->query("SELECT id FROM branches WHERE business_id = $1", {business}).rows.at(0).text(0);
  for (int i = 0; i < products; ++i) {
    store.products.push_back(f.app()
                                 .Invoke(f.admin(), "create_product",
                                         {{"target_business_id", business},
                                          {"target_internal_code", "W-" + std::to_string(i)},
                                          {"target_name", "Producto de la tienda número " + std::to_string(i)},
                                          {"target_description", "Descripción breve del producto"},
                                          {"target_purchase_price", 1000 + i % 500},
                                          {"target_sale_price", 1500 + i % 700},
                                          {"target_unit_code", "unidad"},
                                          {"target_branch_id", branch},
                                          {"target_initial_stock", 1000000}})
                                 .body.get<std::string>());
  }
  return store;
}

struct Load {
  double per_second = 0, p50_ms = 0, p99_ms = 0;
  int64_t refused = 0;
};

// Each client its own storefront and connection, one order after another, until the time is up or
// it nears the storefront's hourly limit.
Load Orders(const bench::Fixture& f, const std::vector<Storefront>& stores, double seconds) {
  // Ten orders short of the limit, so a fast client ends its loop early instead of collecting
  // refusals.
  const int64_t cap = tendalia::online::kOrdersPerStorefront - 10;
  // Sized once before the threads start, one list per client, so each thread appends to its own
  // list without a lock; only the refused counter is shared, hence atomic.
  std::vector<std::vector<double>> times(stores.size());
  std::atomic<int64_t> refused{0};
  std::vector<std::thread> threads;
  const auto start = bench::Clock::now();
  for (size_t c = 0; c < stores.size(); ++c) {
    threads.emplace_back([&, c] {
      auto client = f.Client();
      const auto& store = stores[c];
      // The time is checked before a request is sent, so the last order may finish after the
      // deadline.
      for (int64_t i = 0; i < cap && bench::Seconds(bench::Clock::now() - start) < seconds; ++i) {
        // The second item sits seven places after the first, so with the 20 products main stocks
        // the two always differ: order 15 takes products 15 and 2.
        const nlohmann::json body = {
            {"target_slug", store.slug},
            {"target_request_id", tendalia::NewUuid()},
            {"target_customer_name", "Cliente de carga"},
            {"target_customer_phone", "+56 9 1234 5678"},
            {"target_customer_email", ""},
            {"target_delivery_address", "Av. Siempre Viva 742"},
            {"target_notes", ""},
            {"target_items",
             {{{"productId", store.products[static_cast<size_t>(i) % store.products.size()]}, {"quantity", 2}},
              {{"productId", store.products[static_cast<size_t>(i + 7) % store.products.size()]}, {"quantity", 1}}}}};
        const httplib::Headers headers = {
            {"apikey", "sb_publishable_bench"},
            {"X-Forwarded-For",
             "10." + std::to_string(c) + "." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1)}};
        const auto sent = bench::Clock::now();
        const auto res = client->Post("/rest/v1/rpc/create_public_order", headers, body.dump(), "application/json");
        if (res && res->status < 300)
          times[c].push_back(bench::Seconds(bench::Clock::now() - sent) * 1000);
        else
          ++refused;
      }
    });
  }
  for (auto& t : threads) t.join();
  // Read after the joins, so it covers orders that overran the deadline and is shorter than the
  // requested time when every client stopped at the cap. Dividing by it keeps the rate honest in
  // both cases.
  const double elapsed = bench::Seconds(bench::Clock::now() - start);
  std::vector<double> all;
  for (const auto& t : times) all.insert(all.end(), t.begin(), t.end());
  std::sort(all.begin(), all.end());
  Load load;
  load.refused = refused;
  // Without a single success the percentiles have nothing to index, so the figures stay zero and
  // only the refusals are reported.
  if (all.empty()) return load;
  load.per_second = static_cast<double>(all.size()) / elapsed;
  load.p50_ms = all[all.size() / 2];
  // For 200 samples this is index 198; for a single sample it is index 0.
  load.p99_ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  return load;
}

}  // namespace

int main(int argc, char** argv) {
  const int catalogue = argc > 1 ? std::stoi(argv[1]) : 2000;
  const double seconds = argc > 2 ? std::stod(argv[2]) : 5;
  // The load runs on this machine, so its own address has to be the trusted proxy for
  // X-Forwarded-For to name the sender.
  bench::Fixture f("127.0.0.1");
  const auto big = Stocked(f, f.business(), catalogue);
  std::vector<Storefront> stores;
  // One storefront for the single-client run and sixteen for the other, so no storefront carries
  // orders over from one run to the next.
  for (int i = 0; i < 17; ++i) {
    const auto business = f.app().db().Write([&](tendalia::store::Tx& tx) {
      return tendalia::workspace::CreateBusiness(tx, f.admin().account_id,
                                                 {"Tienda " + std::to_string(i), "Tienda SpA", ""});
    });
    stores.push_back(Stocked(f, business, 20));
  }
  f.Serve();

  std::cout << "| measure | value |\n|---|---|\n";
  auto client = f.Client();
  std::vector<double> times;
  size_t bytes = 0;
  for (int i = 0; i < 7; ++i) {
    const auto sent = bench::Clock::now();
    // Posted directly instead of through Call, which would add the administrator's bearer token.
    const auto res = client->Post("/rest/v1/rpc/get_public_store", {{"apikey", "sb_publishable_bench"}},
                                  nlohmann::json{{"target_slug", big.slug}}.dump(), "application/json");
    if (!res || res->status != 200) throw std::runtime_error("get_public_store failed");
    times.push_back(bench::Seconds(bench::Clock::now() - sent) * 1000);
    bytes = res->body.size();
  }
  std::sort(times.begin(), times.end());
  std::cout << "| get_public_store, " << catalogue << " products | median " << times[3] << " ms, " << bytes / 1024
            << " KiB |\n";
  for (const size_t clients : {size_t{1}, size_t{16}}) {
    // One client gets the range [0, 1) and sixteen get [1, 17), which do not overlap.
    const std::vector<Storefront> mine(stores.begin() + (clients == 1 ? 0 : 1),
                                       stores.begin() + (clients == 1 ? 1 : 17));
    const auto load = Orders(f, mine, seconds);
    std::cout << "| create_public_order, " << clients << " client(s) | " << static_cast<int>(load.per_second)
              << " orders/s, p50 " << load.p50_ms << " ms, p99 " << load.p99_ms << " ms, " << load.refused
              << " refused |\n";
  }
  return 0;
}
