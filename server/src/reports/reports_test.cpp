// The business report through its procedure, beside the dashboard, on both engines.

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <date/date.h>

#include <filesystem>
#include <sstream>

#include "app_testing.h"
#include "auth/accounts.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/ids.h"
#include "sales/sales.h"
#include "store/test_databases.h"
#include "workspace/workspace.h"

namespace tendalia::reports {
namespace {

using nlohmann::json;

Clock::time_point Utc(const std::string& iso) {
  std::istringstream in(iso);
  date::sys_time<std::chrono::seconds> t;
  in >> date::parse("%FT%TZ", t);
  return t;
}

// Wraps the procedures that build up trade in the fixture's business and branch, acting as its
// admin unless told otherwise. Amounts are pesos with decimals, not cents.
class BusinessReport : public testing::AppTest {
 protected:
  // Answers the product's id. The sale price includes 19% VAT, so 1190 sells for 1000 net, and the
  // cost is set against that net price. The stock goes to the fixture's branch.
  std::string Product(const std::string& code, const std::string& name, double cost, double price, double stock,
                      double minimum) {
    return app_
        ->Invoke(admin_, "create_product",
                 {{"target_business_id", business_},
                  {"target_internal_code", code},
                  {"target_name", name},
                  {"target_purchase_price", cost},
                  {"target_sale_price", price},
                  {"target_unit_code", "unidad"},
                  {"target_minimum_stock", minimum},
                  {"target_branch_id", branch_},
                  {"target_initial_stock", stock}})
        .body.get<std::string>();
  }
  // Sells at `when` (UTC); answers the sale's id.
  std::string Sell(const std::string& when, const json& items, double discount, const json& payments) {
    Context context{app_->services(), admin_, "", ""};
    // Called directly because CreateSaleAt takes the moment of sale as an argument, which lets
    // sales fall on chosen days.
    const auto body = sales::CreateSaleAt(context,
                                          rpc::Args({{"target_business_id", business_},
                                                     {"target_branch_id", branch_},
                                                     {"target_items", items},
                                                     {"target_discount_amount", discount},
                                                     {"target_payments", payments},
                                                     {"target_notes", ""},
                                                     {"target_operation_id", NewUuid()}}),
                                          Utc(when))
                          .body;
    return (body.is_array() ? body.at(0) : body).at("sale_id").get<std::string>();
  }
  void Expense(const std::string& day, double amount) {
    // Each call has a category of its own, with the day in its name so that names differ between
    // days. The expense carries a calendar date, not a moment.
    const auto category = NewUuid();
    app_->db().Write([&](store::Tx& tx) {
      tx.query(
          "INSERT INTO expense_categories (id, business_id, name, is_active, created_at) VALUES ($1, $2, $3, TRUE, "
          "$4)",
          {category, business_, "Arriendo " + day, NowIso()});
    });
    app_->Invoke(admin_, "create_expense",
                 {{"target_business_id", business_},
                  {"target_branch_id", branch_},
                  {"target_category_id", category},
                  {"target_description", "Arriendo del local"},
                  {"target_amount", amount},
                  {"target_expense_date", day},
                  {"target_payment_method", "transfer"},
                  {"target_supplier_id", nullptr},
                  {"target_notes", ""},
                  {"target_operation_id", NewUuid()}});
  }
  // The report and the dashboard both take these four arguments, so one helper can ask them for
  // the same period.
  json Call(const std::string& procedure, const std::string& from, const std::string& to, const Caller* as = nullptr) {
    return app_
        ->Invoke(as ? *as : admin_, procedure,
                 {{"target_business_id", business_},
                  {"target_branch_id", branch_},
                  {"target_date_from", from},
                  {"target_date_to", to}})
        .body;
  }
  // Answers the refusal's code, or an empty string when the call goes through. An exception other
  // than Error is not caught and fails the test.
  std::string RefusalOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const Error& e) {
      return e.code;
    }
    return "";
  }
};

// A month with a discount, a cancelled sale, a partial return, split payments, expenses and sales
// on both sides of Santiago's midnight: the report's summary is the dashboard's, and its tables
// add up to it.
TEST_P(BusinessReport, AgreesWithTheDashboardAndAddsUp) {
  // Quotes and angle brackets in the names check that they come back unchanged. Coffee sells at
  // 1000 net over a cost of 700, tea at 500 over 300, and tea starts exactly at its minimum stock.
  const auto coffee = Product("K-1", "Café \"Molido\"", 700, 1190, 100, 5);
  const auto tea = Product("T-1", "Té <verde>", 300, 595, 50, 50);
  const auto one = [](const std::string& product, double quantity) {
    return json::array({{{"product_id", product}, {"quantity", quantity}}});
  };
  // 23:30 on 28 February in Santiago (summer time, UTC−3): not March.
  Sell("2026-03-01T02:30:00Z", one(coffee, 1), 0, {{{"method", "cash"}, {"amount", 1190}, {"tendered", 2000}}});
  // 00:30 on 1 March: 2 coffees and a tea less a $100 discount, $2,875 with VAT included.
  Sell("2026-03-01T03:30:00Z", {{{"product_id", coffee}, {"quantity", 2}}, {{"product_id", tea}, {"quantity", 1}}}, 100,
       {{{"method", "debit_card"}, {"amount", 2875}, {"tendered", 0}}});
  // Its cancellation must leave it out of revenue, count and payments, and put the coffee back in
  // stock.
  const auto cancelled =
      Sell("2026-03-15T15:00:00Z", one(coffee, 1), 0, {{{"method", "cash"}, {"amount", 1190}, {"tendered", 1190}}});
  app_->Invoke(admin_, "cancel_sale",
               {{"target_business_id", business_},
                {"target_sale_id", cancelled},
                {"target_reason", "Error de digitación"},
                {"target_operation_id", NewUuid()}});
  // Three coffees make 3 × 1190 = 3570; returning one later gives 1190 back to the credit card.
  const auto returned =
      Sell("2026-03-20T15:00:00Z", one(coffee, 3), 0, {{{"method", "credit_card"}, {"amount", 3570}, {"tendered", 0}}});
  // A return names the line of the sale, not the product, so the line's id has to be fetched
  // first.
  const auto lines =
      app_->Invoke(admin_, "get_returnable_sale", {{"target_business_id", business_}, {"target_sale_id", returned}})
          .body;
  // No date is passed for the return; the figures below expect it off March, the month of its
  // sale.
  app_->Invoke(admin_, "process_sale_return",
               {{"target_business_id", business_},
                {"target_sale_id", returned},
                {"target_items", {{{"sale_item_id", lines["items"][0]["sale_item_id"]}, {"quantity", 1}}}},
                {"target_reason", "Vencido"},
                {"target_operation_id", NewUuid()}});
  // 23:59:59 on 31 March: still March.
  Sell("2026-04-01T02:59:59Z", one(tea, 2), 0,
       {{{"method", "transfer"}, {"amount", 500}, {"tendered", 0}},
        {{"method", "cash"}, {"amount", 690}, {"tendered", 1000}}});
  // The first and last expense lie one day outside March, so only 40000 + 2000 = 42000 may be
  // counted.
  Expense("2026-02-28", 100);
  Expense("2026-03-01", 40000);
  Expense("2026-03-31", 2000);
  Expense("2026-04-01", 200);

  // Both ends of the period are included: the first and last day each hold a sale and an expense
  // that must count.
  const auto march = Call("get_business_report", "2026-03-01", "2026-03-31");
  const auto& s = march["summary"];
  // Net of VAT: 2,875 − 459.03 for the discounted sale; 3,000 − 1,000 returned; 1,000.
  EXPECT_EQ(s["revenue"], 5415.97);
  // Units net of the return: coffee 2 + 3 − 1 = 4, tea 1 + 2 = 3, so 2800 + 900 = 3700.
  EXPECT_EQ(s["cogs"], 4 * 700 + 3 * 300);
  EXPECT_EQ(s["gross_profit"], 1715.97);
  EXPECT_EQ(s["expenses"], 42000);
  // 1715.97 − 42000: the month ends in a loss, and the sign must survive.
  EXPECT_EQ(s["estimated_result"], -40284.03);
  // The cancelled sale is not counted; the partly returned one still is.
  EXPECT_EQ(s["sales_count"], 3);

  // The dashboard gives the same figures for the same days, around each edge of the month too.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{{"2026-03-01", "2026-03-31"},
                                                                                 {"2026-02-28", "2026-03-01"},
                                                                                 {"2026-03-31", "2026-04-01"},
                                                                                 {"2026-03-20", "2026-03-20"},
                                                                                 {"2025-01-01", "2025-12-31"}}) {
    // Beside the whole month, the periods straddle each of its ends, take the one day of the
    // returned sale, and cover a year with no activity.
    const auto report = Call("get_business_report", from, to)["summary"];
    const auto dashboard = Call("get_dashboard_summary", from, to);
    EXPECT_EQ(report["revenue"], dashboard["revenue"]) << from;
    EXPECT_EQ(report["gross_profit"], dashboard["gross_profit"]) << from;
    EXPECT_EQ(report["expenses"], dashboard["expenses"]) << from;
    EXPECT_EQ(report["estimated_result"], dashboard["estimated_result"]) << from;
    EXPECT_EQ(report["sales_count"], dashboard["sale_count"]) << from;
    // The cost is worked out here from two decimal figures, whose subtraction can be off in the
    // last binary digits, hence the comparison with tolerance.
    EXPECT_DOUBLE_EQ(report["cogs"].get<double>(),
                     dashboard["revenue"].get<double>() - dashboard["gross_profit"].get<double>())
        << from;
  }

  // Products: units and amounts net of the return, each line's share of its sale's net.
  ASSERT_EQ(march["products"].size(), 2u);
  // The discounted sale nets 2415.97 and coffee is 2380 of its 2975 before the discount, or 80%:
  // 1932.78. The two coffees kept from the later sale add 2000, giving 3932.78.
  EXPECT_EQ(march["products"][0], json({{"name", "Café \"Molido\""},
                                        {"units", 4},
                                        {"revenue", 3932.78},
                                        {"cost", 2800},
                                        {"gross_profit", 1132.78}}));
  // Tea takes the rest of the discounted sale, 2415.97 − 1932.78 = 483.19, plus 1000 from the last
  // one. The two products together make the summary's 5415.97.
  EXPECT_EQ(
      march["products"][1],
      json({{"name", "Té <verde>"}, {"units", 3}, {"revenue", 1483.19}, {"cost", 900}, {"gross_profit", 583.19}}));

  // Payments of the sales not cancelled, largest first; change is not revenue. Beside them what
  // the return gave back by the method it was paid with, and the net, which adds up to the
  // sales with VAT less the return (no cash here needed rounding).
  EXPECT_EQ(march["payments"], json::parse(R"([
    {"method": "credit_card", "count": 1, "amount": 3570, "refunded": 1190, "net": 2380},
    {"method": "debit_card", "count": 1, "amount": 2875, "refunded": 0, "net": 2875},
    {"method": "cash", "count": 1, "amount": 690, "refunded": 0, "net": 690},
    {"method": "transfer", "count": 1, "amount": 500, "refunded": 0, "net": 500}])"));
  // The nets, 2380 + 2875 + 690 + 500 = 6445, equal the sales 2875 + 3570 + 1190 less the 1190
  // returned, so nothing is left over as rounding.
  EXPECT_EQ(march["cash_rounding"], 0);

  // The stock of now, valued at cost: 100 − 1 − 2 − 3 + 1 coffees (the cancelled one came back).
  ASSERT_EQ(march["inventory"].size(), 2u);
  // 95 × 700 = 66500. The February sale lowers it as well, since stock does not follow the period.
  EXPECT_EQ(march["inventory"][0], json({{"code", "K-1"},
                                         {"name", "Café \"Molido\""},
                                         {"quantity", 95},
                                         {"minimum_stock", 5},
                                         {"status", "Normal"},
                                         {"value", 66500}}));
  // 47 × 300 = 14100, and 47 is below the minimum of 50, which changes the status.
  EXPECT_EQ(march["inventory"][1], json({{"code", "T-1"},
                                         {"name", "Té <verde>"},
                                         {"quantity", 47},
                                         {"minimum_stock", 50},
                                         {"status", "Stock bajo"},
                                         {"value", 14100}}));

  // A period without sales or expenses: zeros and empty tables, the stock as it is.
  const auto empty = Call("get_business_report", "2025-01-01", "2025-01-31");
  // Plain 0 matches whether the reply holds an integer or a decimal, as json compares numbers by
  // value.
  EXPECT_EQ(empty["summary"], json({{"revenue", 0},
                                    {"cogs", 0},
                                    {"gross_profit", 0},
                                    {"expenses", 0},
                                    {"estimated_result", 0},
                                    {"sales_count", 0}}));
  EXPECT_TRUE(empty["products"].empty());
  EXPECT_TRUE(empty["payments"].empty());
  EXPECT_EQ(empty["inventory"].size(), 2u);
}

// Who may read it and over what: the right reports.read, a branch of the business (a closed one's
// past included), a period that ends on or after its first day.
TEST_P(BusinessReport, RefusesWhatItCannotAnswer) {
  Caller seller;
  std::string foreign_branch;
  const auto closed_branch = NewUuid();
  app_->db().Write([&](store::Tx& tx) {
    const auto account = auth::CreateAccount(tx, "caja@tienda.cl", "Caja", std::string("clave-segura-1"), true);
    // An active member of the business, so that the refusal comes from the cashier role lacking
    // the right and not from a missing membership.
    tx.query(
        "INSERT INTO memberships (id, account_id, business_id, role, status, created_at) "
        "VALUES ($1, $2, $3, 'cashier', 'active', $4)",
        {NewUuid(), account.id, business_, NowIso()});
    seller = {account.id, "", account.email};
    const auto owner = auth::CreateAccount(tx, "otro@tienda.cl", "Otro", std::string("clave-segura-1"), true);
    const auto other = workspace::CreateBusiness(tx, owner.id, {"Otro", "Otro SpA", ""});
    foreign_branch = tx.query("SELECT id FROM branches WHERE business_id = $1", {other}).rows.at(0).text("id");
    tx.query("INSERT INTO branches (id, business_id, name, is_active, created_at) VALUES ($1, $2, $3, FALSE, $4)",
             {closed_branch, business_, "Sucursal cerrada", NowIso()});
  });
  EXPECT_EQ(RefusalOf([&] { Call("get_business_report", "2026-03-01", "2026-03-31", &seller); }), "42501");
  EXPECT_EQ(RefusalOf([&] { Call("get_business_report", "2026-03-31", "2026-03-01"); }), "INVALID_INPUT");
  // The report refuses a reversed period with INVALID_INPUT; 30 February, which is no date at all,
  // gets a code of its own.
  EXPECT_EQ(RefusalOf([&] { Call("get_business_report", "2026-02-01", "2026-02-30"); }), "INVALID_DATE");
  const auto on_branch = [&](const std::string& branch) {
    app_->Invoke(admin_, "get_business_report",
                 {{"target_business_id", business_},
                  {"target_branch_id", branch},
                  {"target_date_from", "2026-03-01"},
                  {"target_date_to", "2026-03-31"}});
  };
  // The branch exists but belongs to another business, and the admin's right over this one must
  // not open it.
  EXPECT_EQ(RefusalOf([&] { on_branch(foreign_branch); }), "INVALID_BRANCH");
  EXPECT_EQ(RefusalOf([&] { on_branch(closed_branch); }), "");
}

// Runs both tests once per engine; the engine's name becomes the test's suffix, so it may hold
// just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, BusinessReport, ::testing::ValuesIn(store::testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

}  // namespace
}  // namespace tendalia::reports
