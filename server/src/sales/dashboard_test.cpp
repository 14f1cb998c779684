#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <date/date.h>

#include <filesystem>
#include <optional>
#include <sstream>

#include "app.h"
#include "auth/accounts.h"
#include "core/ids.h"
#include "sales/sales.h"
#include "store/test_databases.h"
#include "workspace/workspace.h"

namespace tendalia::sales {
namespace {

Clock::time_point Utc(const std::string& iso) {
  std::istringstream in(iso);
  date::sys_time<std::chrono::seconds> t;
  in >> date::parse("%FT%TZ", t);
  return t;
}

// Sales made near Santiago's midnight and around the night the clocks go back belong to the shop's
// own calendar day, and the dashboard adds them up there.
class Dashboard : public ::testing::TestWithParam<std::string> {};

TEST_P(Dashboard, GroupsSalesByTheShopsCalendarDay) {
  ASSERT_GE(sodium_init(), 0);
  if (!store::testdb::Available(GetParam())) GTEST_SKIP() << "TENDALIA_TEST_PG_URL is not set";
  const store::testdb::ScratchDatabase scratch(GetParam());
  const auto dir =
      std::filesystem::temp_directory_path() / ("tendalia-dashboard-" + GetParam() + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  Config config;
  config.db_url = scratch.url();
  config.data_dir = dir.string();
  config.mail = "outbox:" + (dir / "mail").string();
  config.publishable_key = "sb_publishable_test";
  App app(config);
  Caller admin;
  std::string business, branch;
  app.db().Write([&](store::Tx& tx) {
    const auto account = auth::CreateAccount(tx, "duena@tienda.cl", "Dueña", std::string("clave-segura-1"), true);
    business = workspace::CreateBusiness(tx, account.id, {"Kiosko", "Kiosko SpA", ""});
    admin = {account.id, "", account.email};
    branch = tx.query("SELECT id FROM branches WHERE business_id = $1", {business}).rows.at(0).text("id");
  });
  const auto product = app.Invoke(admin, "create_product",
                                  {{"target_business_id", business},
                                   {"target_internal_code", "K-1"},
                                   {"target_name", "Café"},
                                   {"target_purchase_price", 700},
                                   {"target_sale_price", 1190},
                                   {"target_unit_code", "unidad"},
                                   {"target_branch_id", branch},
                                   {"target_initial_stock", 100}})
                           .body.get<std::string>();
  Context context{app.services(), admin, "", ""};
  const auto sell = [&](const std::string& when) {
    CreateSaleAt(context,
                 rpc::Args({{"target_business_id", business},
                            {"target_branch_id", branch},
                            {"target_items", {{{"product_id", product}, {"quantity", 1}}}},
                            {"target_discount_amount", 0},
                            {"target_payments", {{{"method", "debit_card"}, {"amount", 1190}, {"tendered", 0}}}},
                            {"target_notes", ""},
                            {"target_operation_id", NewUuid()}}),
                 Utc(when));
  };
  sell("2026-01-15T02:59:59Z");  // 23:59:59 on the 14th in summer time (UTC−3)
  sell("2026-01-15T03:00:00Z");  // 00:00 on the 15th
  sell("2026-04-05T02:30:00Z");  // 23:30 on the 4th, before the clocks go back at midnight
  sell("2026-04-05T03:30:00Z");  // 23:30 on the 4th again, now in winter time (UTC−4)
  sell("2026-04-05T04:30:00Z");  // 00:30 on the 5th

  const auto summary = [&](const char* from, const char* to) {
    return app
        .Invoke(admin, "get_dashboard_summary",
                {{"target_business_id", business},
                 {"target_branch_id", branch},
                 {"target_date_from", from},
                 {"target_date_to", to}})
        .body;
  };
  const auto january = summary("2026-01-14", "2026-01-15");
  ASSERT_EQ(january["daily_sales"].size(), 2u);
  EXPECT_EQ(january["daily_sales"][0]["date"], "2026-01-14");
  EXPECT_EQ(january["daily_sales"][0]["sales"], 1000);  // 1190 with 19 % VAT included: 1000 net
  EXPECT_EQ(january["daily_sales"][1]["sales"], 1000);
  EXPECT_EQ(january["sale_count"], 2);
  EXPECT_EQ(january["gross_profit"], 2 * (1000 - 700));

  const auto april = summary("2026-04-04", "2026-04-05");
  EXPECT_EQ(april["daily_sales"][0]["sales"], 2000);
  EXPECT_EQ(april["daily_sales"][1]["sales"], 1000);
  EXPECT_EQ(april["best_product"]["units"], 3);
  // The two days before had no sales: no comparison.
  EXPECT_TRUE(april["change_percent"].is_null());
  // The 6th–7th against the 4th–5th: nothing sold, so revenue fell by 100 %.
  EXPECT_EQ(summary("2026-04-06", "2026-04-07")["change_percent"], -100.0);
  // Periods that end the day before the other starts: no sale counts in both or in neither.
  struct Compared {
    const char* from;
    const char* to;
    int64_t revenue, sale_count;
    std::optional<double> change;
  };
  const Compared compared[] = {
      {"2026-04-05", "2026-04-05", 1000, 1, -50.0},         // against the 4th's two sales
      {"2026-04-04", "2026-04-04", 2000, 2, std::nullopt},  // against the 3rd: nothing, no comparison
      {"2026-01-15", "2026-01-15", 1000, 1, 0.0},           // against the 14th's one sale
      {"2026-01-15", "2026-04-04", 3000, 3, 200.0},         // against 80 days from late October with the 14th's sale
  };
  for (const auto& c : compared) {
    const auto s = summary(c.from, c.to);
    EXPECT_EQ(s["revenue"], c.revenue) << c.from;
    EXPECT_EQ(s["sale_count"], c.sale_count) << c.from;
    EXPECT_EQ(s["gross_profit"], c.sale_count * (1000 - 700)) << c.from;
    EXPECT_EQ(s["change_percent"], c.change ? nlohmann::json(*c.change) : nlohmann::json(nullptr)) << c.from;
  }
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Engines, Dashboard, ::testing::ValuesIn(store::testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

}  // namespace
}  // namespace tendalia::sales
