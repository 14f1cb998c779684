// The business report at size, on a temporary SQLite file (or the PostgreSQL database
// TENDALIA_BENCH_DB names): get_business_report over a year of a busy branch, 200,000 sales of three
// lines with one payment each, over a catalogue of 10,000 products, some sales partly returned
// and some cancelled.

#include <date/date.h>

#include <iostream>

#include "core/ids.h"
#include "fixture.h"
#include "sales/store.h"
#include "workspace/workspace.h"

namespace {

// Creates the products through create_product, writes a year of sales straight into the tables,
// then starts the server and times the report over HTTP. BulkSales has to keep the per-day product
// and payment figures itself, since no checkout runs to do it. Its fixed last day and the date
// ranges in main belong together: moving one without the other changes how many sales each report
// covers.
const char* const kMethods[] = {"cash", "debit_card", "credit_card", "transfer", "other"};

// Writes the sales straight into the store in one transaction (the read needs the rows, not the
// checkout), with the per-day figures a checkout keeps; every 50th sale is cancelled and every
// 20th had one unit of its first line returned.
void BulkSales(bench::Fixture& f, const std::string& branch, int count, const std::vector<std::string>& products) {
  auto conn = f.app().db().acquire();
  tendalia::store::Transaction tx(*conn, tendalia::store::Transaction::Mode::kWrite);
  // Wraps the same connection as the transaction above, so the per-day figures are committed
  // together with the sales they count.
  tendalia::store::Tx counts(*conn);
  const auto last = date::sys_days{date::year{2026} / 12 / 14};
  // Numbering goes on from the business's highest sale number; with no sales yet the base is 0 and
  // the first sale gets number 1.
  const int64_t base =
      conn->query("SELECT COALESCE(MAX(sale_number), 0) FROM sales WHERE business_id = $1", {f.business()})
          .rows.at(0)
          .integer(0);
  for (int i = 0; i < count; ++i) {
    // Sale 0 falls on 2026-12-14, sale 364 on 2025-12-15, and sale 365 is back on the last day,
    // which gives about 548 sales a day.
    const auto day = last - date::days{i % 365};
    const std::string on = date::format("%F", day);
    const std::string at = on + "T" + std::to_string(10 + i % 10) + ":00:00.000Z";
    const std::string id = tendalia::NewUuid();
    // Cancellation wins where both rules match, as for sale 100. Of 200,000 sales, 4,000 are
    // cancelled and 8,000 partly returned.
    const bool cancelled = i % 50 == 0, returned = !cancelled && i % 20 == 0;
    const std::string status = cancelled ? "cancelled" : returned ? "partially_returned" : "completed";
    // The fixed amounts agree with each other: three lines of 100000 make the 300000 total, and
    // net 252101 plus tax 47899 gives the same. A return refunds one line: 100000, its third of
    // the net rounded to 84034, and 60000 of the 180000 cost.
    conn->query(
        "INSERT INTO sales (id, business_id, branch_id, sale_number, status, subtotal_cents, discount_cents, "
        "tax_cents, total_cents, net_cents, cost_cents, change_cents, cash_cents, main_method, sold_at, sold_on, "
        "refunded_cents, refunded_net_cents, returned_cost_cents) "
        "VALUES ($1, $2, $3, $4, $5, 300000, 0, 47899, 300000, 252101, 180000, 0, 0, $6, $7, $8, $9, $10, $11)",
        {id, f.business(), branch, base + i + 1, status, std::string(kMethods[i % 5]), at, on,
         int64_t{returned ? 100000 : 0}, int64_t{returned ? 84034 : 0}, int64_t{returned ? 60000 : 0}});
    for (int line = 0; line < 3; ++line) {
      // Consecutive sales take consecutive triples and wrap at the end of the catalogue: sale 0
      // takes products 0 to 2, and with 10,000 products sale 3333 takes 9999, 0 and 1.
      const auto product = static_cast<size_t>((i * 3 + line) % products.size());
      const int64_t kept = (returned || cancelled) && line == 0 ? 0 : 1000;
      // A cancelled sale keeps its rows but stays out of the per-day figures, both here and for
      // the payment below.
      if (!cancelled) {
        tendalia::sales::CountProductDay(counts, branch, on, products[product], "Producto " + std::to_string(product),
                                         tendalia::sales::CountOfLine({1000, 100000, 60000, 252101, 300000}, kept));
      }
      conn->query(
          "INSERT INTO sale_items (id, sale_id, position, product_id, product_name, internal_code, quantity_milli, "
          "unit_price_cents, line_total_cents, unit_cost_cents, returned_milli) VALUES ($1, $2, $3, $4, $5, 'X', "
          "1000, 100000, 100000, 60000, $6)",
          {tendalia::NewUuid(), id, int64_t{line}, products[product], "Producto " + std::to_string(product),
           1000 - kept});
    }
    conn->query(
        "INSERT INTO sale_payments (id, sale_id, position, method, amount_cents, tendered_cents, change_cents) "
        "VALUES ($1, $2, 0, $3, 300000, 0, 0)",
        {tendalia::NewUuid(), id, std::string(kMethods[i % 5])});
    if (!cancelled) tendalia::sales::CountPaymentDay(counts, branch, on, kMethods[i % 5], 1, 300000);
  }
  tx.commit();
}

}  // namespace

int main() {
  bench::Fixture f;
  std::vector<std::string> products;
  // Initial stock runs from 0 to 9 against a minimum of 5, so half the products start below their
  // minimum.
  for (int i = 0; i < 10000; ++i) {
    products.push_back(f.app()
                           .Invoke(f.admin(), "create_product",
                                   {{"target_business_id", f.business()},
                                    {"target_internal_code", "R-" + std::to_string(i)},
                                    {"target_name", "Producto " + std::to_string(i)},
                                    {"target_purchase_price", 600},
                                    {"target_sale_price", 1000},
                                    {"target_minimum_stock", 5},
                                    {"target_unit_code", "unidad"},
                                    {"target_branch_id", f.branch()},
                                    {"target_initial_stock", i % 10}})
                           .body.get<std::string>());
  }
  BulkSales(f, f.branch(), 200000, products);
  f.Serve();
  auto client = f.Client();
  // The middle of five sorted times; the size is that of the last answer.
  const auto median = [&](const nlohmann::json& args) {
    std::vector<double> times;
    size_t bytes = 0;
    for (int i = 0; i < 5; ++i) {
      const auto [ms, size] = f.Call(*client, "get_business_report", args);
      times.push_back(ms);
      bytes = size;
    }
    std::sort(times.begin(), times.end());
    return std::make_pair(times[2], bytes);
  };
  std::cout << "| measure | value |\n|---|---|\n";
  // Both ranges end on the last day BulkSales fills. The first spans all 365 days; the second
  // spans 30, at about 548 sales each, hence some 16,400.
  for (const auto& [label, from, to] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"a year, 200,000 sales", "2025-12-15", "2026-12-14"},
           {"30 days, about 16,400 sales", "2026-11-15", "2026-12-14"}}) {
    const auto [ms, bytes] = median({{"target_business_id", f.business()},
                                     {"target_branch_id", f.branch()},
                                     {"target_date_from", from},
                                     {"target_date_to", to}});
    std::cout << "| get_business_report, " << label << ", 10,000 products | median " << ms << " ms, " << bytes / 1024
              << " KiB |\n";
  }
  return 0;
}
