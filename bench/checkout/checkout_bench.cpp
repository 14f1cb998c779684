// What one sale costs the server in process, without sockets: three-line sales through
// create_sale_v2 on a temporary SQLite file (or the PostgreSQL database TENDALIA_BENCH_DB names),
// one after another, each new (own operation id) and each over products that rotate through a
// catalogue of 200.
//
// Two ways of calling it, measured in alternating rounds so that a busy moment of the machine
// falls on both:
//   request    what the server does for a request once its bytes are in: the bearer token checked
//              (signature, expiry, open session), the body parsed, the procedure run, the answer
//              written out as JSON;
//   procedure  App::Invoke alone, the signed-in caller already known.
// Answers sales per second and CPU per sale (this thread's, so the checkpointer and other
// processes' work are not counted), each the median of the rounds.
//
// Usage: tendalia-bench-checkout [sales per round, default 3000] [rounds, default 5]

#include <time.h>

#include <algorithm>
#include <iostream>

#include "auth/accounts.h"
#include "core/ids.h"
#include "core/json_input.h"
#include "fixture.h"

namespace {

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Round {
  double per_second = 0;
  double cpu_us = 0;  // per sale
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int per_round = argc > 1 ? std::stoi(argv[1]) : 3000;
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 5;
  bench::Fixture f;
  auto& services = f.app().services();
  std::vector<std::string> products;
  for (int i = 0; i < 200; ++i) {
    products.push_back(f.app()
                           .Invoke(f.admin(), "create_product",
                                   {{"target_business_id", f.business()},
                                    {"target_internal_code", "V-" + std::to_string(i)},
                                    {"target_name", "Producto " + std::to_string(i)},
                                    {"target_purchase_price", 600},
                                    {"target_sale_price", 1000},
                                    {"target_unit_code", "unidad"},
                                    {"target_branch_id", f.branch()},
                                    {"target_initial_stock", 1000000}})
                           .body.get<std::string>());
  }
  const auto session = tendalia::auth::SignInWithPassword(services, "carga@tienda.cl", "clave-carga-1", "bench");
  const std::string token = session.access_token;

  int64_t n = 0;
  const auto body = [&] {
    nlohmann::json items = nlohmann::json::array();
    for (int line = 0; line < 3; ++line) {
      items.push_back({{"product_id", products[static_cast<size_t>((n * 3 + line) % 200)]}, {"quantity", 1}});
    }
    ++n;
    return nlohmann::json{{"target_business_id", f.business()},
                          {"target_branch_id", f.branch()},
                          {"target_items", items},
                          {"target_discount_amount", 0},
                          {"target_payments", {{{"method", "debit_card"}, {"amount", 3000}, {"tendered", 0}}}},
                          {"target_notes", ""},
                          {"target_operation_id", tendalia::NewUuid()}}
        .dump();
  };
  // Bodies are written before the clock starts: a client's work, not the server's.
  const auto bodies = [&](int count) {
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) out.push_back(body());
    return out;
  };
  const auto as_request = [&](const std::string& text) {
    const auto caller = services.authenticate(services, token);
    const auto args = tendalia::ParseJsonInput(text);
    const auto reply = f.app().Invoke(caller, "create_sale_v2", *args);
    return reply.body.dump();
  };
  const auto caller = services.authenticate(services, token);
  // `procedure`: the arguments parsed before the clock starts and the caller known.
  const auto measure = [&](bool procedure) {
    const auto texts = bodies(per_round);
    std::vector<nlohmann::json> parsed;
    if (procedure) {
      for (const auto& t : texts) parsed.push_back(nlohmann::json::parse(t));
    }
    size_t answered = 0;
    const double cpu = ThreadCpuSeconds();
    const auto start = bench::Clock::now();
    for (size_t i = 0; i < texts.size(); ++i) {
      if (procedure)
        answered += f.app().Invoke(caller, "create_sale_v2", parsed[i]).body.dump().size();
      else
        answered += as_request(texts[i]).size();
    }
    const double wall = bench::Seconds(bench::Clock::now() - start);
    if (answered == 0) throw std::runtime_error("no answers");
    return Round{per_round / wall, (ThreadCpuSeconds() - cpu) / per_round * 1e6};
  };

  // Warm-up: statements prepared, pages cached, the log past its first growth.
  for (const auto& t : bodies(500)) as_request(t);
  std::vector<double> request_rate, request_cpu, procedure_rate, procedure_cpu;
  for (int r = 0; r < rounds; ++r) {
    const auto a = measure(false);
    const auto b = measure(true);
    request_rate.push_back(a.per_second);
    request_cpu.push_back(a.cpu_us);
    procedure_rate.push_back(b.per_second);
    procedure_cpu.push_back(b.cpu_us);
  }
  std::cout << "engine " << f.engine() << ", " << rounds << " rounds of " << per_round << " three-line sales\n";
  std::cout << "| create_sale_v2 in process | sales/s | CPU per sale |\n|---|---|---|\n";
  std::cout << "| request (token, body, procedure, answer) | " << static_cast<int>(Median(request_rate)) << " | "
            << static_cast<int>(Median(request_cpu)) << " µs |\n";
  std::cout << "| procedure alone (App::Invoke) | " << static_cast<int>(Median(procedure_rate)) << " | "
            << static_cast<int>(Median(procedure_cpu)) << " µs |\n";
  return 0;
}
