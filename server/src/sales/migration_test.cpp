/*
 * Checks that the store's upgrade from version 18 on fills the per-day and per-month sales figures
 * for sales that were already there. The fixture opens a scratch database for each engine and
 * offers small insert helpers. The test migrates only to the version before, plants three sales by
 * hand, runs the remaining migrations, and reads the filled tables back. Expected product figures
 * come from CountOfLine, the function a checkout itself counts with, so the upgrade and the live
 * code are held to the same arithmetic.
 */
#include <gtest/gtest.h>

#include "sales/rules.h"
#include "store/migrate.h"
#include "store/test_databases.h"

namespace tendalia::sales {
namespace {

// Sales made before the per-day figures kept revenue, cost and payments: the upgrade counts them
// exactly as a checkout, a return and a cancellation would have, so a report over old and new days
// reads one figure.
class SalesDaysUpgrade : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // A skip raised in SetUp also keeps the test body from running, so the body can rely on db_
    // being open.
    if (!store::testdb::Available(GetParam())) GTEST_SKIP() << "TENDALIA_TEST_PG_URL is not set";
    scratch_ = std::make_unique<store::testdb::ScratchDatabase>(GetParam());
    db_ = store::Database::Open(scratch_->url());
  }
  void Run(const std::string& sql, std::initializer_list<store::Param> params = {}) {
    db_->acquire()->query(sql, params);
  }
  void Sale(const std::string& id, int64_t number, const std::string& status, int64_t subtotal, int64_t net) {
    // $4 fills both subtotal and total. main_method is 'cash' for every sale, even s1, which is
    // paid by card, so the credit_card row expected later has to come from sale_payments.
    Run("INSERT INTO sales (id, business_id, branch_id, sale_number, status, subtotal_cents, discount_cents, "
        "tax_cents, total_cents, net_cents, cost_cents, change_cents, cash_cents, main_method, sold_at, sold_on) "
        "VALUES ($1, 'b', 'br', $2, $3, $4, 0, 0, $4, $5, 0, 0, 0, 'cash', '2026-03-01T12:00:00Z', '2026-03-01')",
        {id, number, status, subtotal, net});
  }
  void Line(const std::string& sale, int64_t position, const std::string& product, const SoldLineFigures& line,
            int64_t returned_milli) {
    // $4 serves as product id, name and code at once. The unit price is 0, so revenue can only be
    // right if it is taken from the line total.
    Run("INSERT INTO sale_items (id, sale_id, position, product_id, product_name, internal_code, quantity_milli, "
        "unit_price_cents, line_total_cents, unit_cost_cents, returned_milli) "
        "VALUES ($1, $2, $3, $4, $4, $4, $5, 0, $6, $7, $8)",
        {sale + "-" + std::to_string(position), sale, position, product, line.quantity_milli, line.line_total_cents,
         line.unit_cost_cents, returned_milli});
  }
  void Payment(const std::string& sale, int64_t position, const std::string& method, int64_t amount) {
    Run("INSERT INTO sale_payments (id, sale_id, position, method, amount_cents, tendered_cents, change_cents) "
        "VALUES ($1, $2, $3, $4, $5, 0, 0)",
        {sale + "-p" + std::to_string(position), sale, position, method, amount});
  }
  // Members are destroyed in reverse order, so db_ closes before the scratch database it is
  // connected to goes away. Keep this order.
  std::unique_ptr<store::testdb::ScratchDatabase> scratch_;
  std::unique_ptr<store::Database> db_;
};

// Works in three steps: build the old schema, write sales as the old code left them, then upgrade
// and compare. The rows go in between the two Migrate calls, because afterwards there would be
// nothing left to convert.
TEST_P(SalesDaysUpgrade, CountsEarlierSalesAsACheckoutWould) {
  std::vector<store::Migration> before;
  for (const auto& m : store::BuiltInMigrations(GetParam())) {
    if (m.version < 18) before.push_back(m);
  }
  store::Migrate(*db_, before);
  Run("INSERT INTO businesses (id, trade_name, legal_name, public_store_slug, created_at, updated_at) "
      "VALUES ('b', 'b', 'b', 'b', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')");
  Run("INSERT INTO branches (id, business_id, name, created_at) VALUES ('br', 'b', 'Centro', '2026-01-01T00:00:00Z')");
  for (const char* product : {"coffee", "tea"}) {
    Run("INSERT INTO products (id, business_id, internal_code, name, unit_code, purchase_price_cents, "
        "sale_price_cents, created_at, updated_at) VALUES ($1, 'b', $1, $1, 'unidad', 0, 0, "
        "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
        {std::string(product)});
  }
  // 3 coffees, one returned; a discounted sale of 2 coffees and a tea paid in three parts; a
  // cancelled tea.
  const SoldLineFigures three_coffees{3000, 357000, 70000, 300000, 357000};
  // Both lines of s2 carry the whole sale's net and subtotal, not their own: 238000 + 59500 =
  // 297500. CountOfLine needs those two to give each line its share of the net.
  const SoldLineFigures two_coffees{2000, 238000, 70000, 241597, 297500};
  const SoldLineFigures one_tea{1000, 59500, 30333, 241597, 297500};
  const SoldLineFigures cancelled_tea{1000, 59500, 30333, 50000, 59500};
  Sale("s1", 1, "partially_returned", 357000, 300000);
  Line("s1", 0, "coffee", three_coffees, 1000);
  Payment("s1", 0, "credit_card", 357000);
  // The coffee that came back went back to the card.
  Run("UPDATE sales SET refunded_cents = 119000 WHERE id = 's1'");
  Sale("s2", 2, "completed", 297500, 241597);
  Line("s2", 0, "coffee", two_coffees, 0);
  Line("s2", 1, "tea", one_tea, 0);
  Payment("s2", 0, "cash", 100000);
  Payment("s2", 1, "debit_card", 150000);
  Payment("s2", 2, "cash", 37500);
  Sale("s3", 3, "cancelled", 59500, 50000);
  // All 1000 thousandths are marked returned, as CancelSale leaves a cancelled line.
  Line("s3", 0, "tea", cancelled_tea, 1000);
  Payment("s3", 0, "cash", 59500);
  // The units as they were kept then: the cancelled tea counted and taken away again.
  Run("INSERT INTO sales_product_days (branch_id, sold_on, product_id, product_name, units_milli) VALUES "
      "('br', '2026-03-01', 'coffee', 'coffee', 4000), ('br', '2026-03-01', 'tea', 'tea', 1000)");

  // With no list given, this applies what the first call held back.
  store::Migrate(*db_);

  // Of the three coffees sold, one came back, so 3000 - 1000 = 2000 thousandths still count.
  // cancelled_tea has no count here: the tea row must equal one_tea alone.
  const auto coffee = CountOfLine(three_coffees, 2000), coffees = CountOfLine(two_coffees, 2000);
  const auto tea = CountOfLine(one_tea, 1000);
  const auto days = db_->acquire()->query(
      "SELECT product_id, units_milli, revenue_millicents, cost_cents FROM sales_product_days ORDER BY product_id");
  ASSERT_EQ(days.rows.size(), 2u);
  // 2000 kept from s1 and 2000 from s2 make 4000.
  EXPECT_EQ(days.rows[0].integer("units_milli"), 4000);
  EXPECT_EQ(days.rows[0].integer("revenue_millicents"), coffee.revenue_millicents + coffees.revenue_millicents);
  EXPECT_EQ(days.rows[0].integer("cost_cents"), coffee.cost_cents + coffees.cost_cents);
  EXPECT_EQ(days.rows[1].integer("revenue_millicents"), tea.revenue_millicents);
  EXPECT_EQ(days.rows[1].integer("cost_cents"), tea.cost_cents);

  // The month holds what its days hold.
  const auto months = db_->acquire()->query(
      "SELECT m.product_id FROM sales_product_months m JOIN sales_product_days d ON d.branch_id = m.branch_id AND "
      "d.product_id = m.product_id AND d.sold_on = '2026-03-01' WHERE m.month = '2026-03' AND "
      "m.units_milli = d.units_milli AND m.revenue_millicents = d.revenue_millicents AND m.cost_cents = d.cost_cents");
  // The join yields a row only where units, revenue and cost all agree, so two rows mean that
  // coffee and tea both match.
  EXPECT_EQ(months.rows.size(), 2u);

  const auto payments = db_->acquire()->query(
      "SELECT method, payments, amount_cents, refunded_cents FROM sales_payment_days WHERE branch_id = 'br' AND "
      "sold_on = '2026-03-01' ORDER BY method");
  // Cash is 100000 + 37500 = 137500 over two payments of s2; the 59500 paid for the cancelled s3
  // must not appear. The size is asserted first because the loop indexes the rows.
  ASSERT_EQ(payments.rows.size(), 3u);
  // Refunds kept by method since: the earlier return's card refund is counted on the card.
  const std::vector<std::tuple<std::string, int64_t, int64_t, int64_t>> expected = {
      {"cash", 2, 137500, 0}, {"credit_card", 1, 357000, 119000}, {"debit_card", 1, 150000, 0}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(payments.rows[i].text("method"), std::get<0>(expected[i]));
    EXPECT_EQ(payments.rows[i].integer("payments"), std::get<1>(expected[i]));
    EXPECT_EQ(payments.rows[i].integer("amount_cents"), std::get<2>(expected[i]));
    EXPECT_EQ(payments.rows[i].integer("refunded_cents"), std::get<3>(expected[i]));
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, SalesDaysUpgrade, ::testing::ValuesIn(store::testdb::Engines()));

}  // namespace
}  // namespace tendalia::sales
