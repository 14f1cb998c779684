#include <gtest/gtest.h>

#include "store/migrate.h"
#include "store/test_databases.h"

namespace tendalia::customers {
namespace {

// Customers written before RUTs were compared by their digits: each gets the key of its RUT, and
// when two are the same RUT the oldest keeps the key, so the upgrade neither fails nor merges them.
class CustomerRutUpgrade : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!store::testdb::Available(GetParam())) GTEST_SKIP() << "TENDALIA_TEST_PG_URL is not set";
    scratch_ = std::make_unique<store::testdb::ScratchDatabase>(GetParam());
    db_ = store::Database::Open(scratch_->url());
  }
  void Add(const std::string& id, const std::string& business, const char* rut, const std::string& created_at) {
    store::Param rut_param = nullptr;
    if (rut) rut_param = std::string(rut);
    db_->acquire()->query(
        "INSERT INTO customers (id, business_id, name, rut, created_at, updated_at) VALUES ($1, $2, $1, $3, $4, $4)",
        {id, business, rut_param, created_at});
  }
  std::unique_ptr<store::testdb::ScratchDatabase> scratch_;
  std::unique_ptr<store::Database> db_;
};

TEST_P(CustomerRutUpgrade, KeysEveryRutOnce) {
  std::vector<store::Migration> before;
  for (const auto& m : store::BuiltInMigrations(GetParam())) {
    if (m.version < 10) before.push_back(m);
  }
  store::Migrate(*db_, before);
  for (const char* business : {"b1", "b2"}) {
    db_->acquire()->query(
        "INSERT INTO businesses (id, trade_name, legal_name, public_store_slug, created_at, updated_at) "
        "VALUES ($1, $1, $1, $1, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
        {std::string(business)});
  }
  Add("later", "b1", "12345678-5", "2026-01-02T00:00:00Z");
  Add("first", "b1", "12.345.678-5", "2026-01-01T00:00:00Z");
  Add("other-business", "b2", "12.345.678-5", "2026-01-03T00:00:00Z");
  Add("k", "b1", "10.000.013-k", "2026-01-01T00:00:00Z");
  Add("none", "b1", nullptr, "2026-01-01T00:00:00Z");
  Add("blank", "b1", " ", "2026-01-01T00:00:00Z");
  store::Migrate(*db_);

  std::map<std::string, std::optional<std::string>> keys;
  for (const auto& r : db_->acquire()->query("SELECT id, rut, rut_key FROM customers").rows) {
    keys[r.text("id")] = r.optional_text("rut_key");
  }
  const std::map<std::string, std::optional<std::string>> expected = {
      {"blank", std::nullopt}, {"first", "123456785"}, {"k", "10000013K"},
      {"later", std::nullopt}, {"none", std::nullopt}, {"other-business", "123456785"}};
  EXPECT_EQ(keys, expected);
  EXPECT_THROW(db_->acquire()->query("UPDATE customers SET rut_key = '123456785' WHERE id = 'later'"),
               store::UniqueViolation);
}

// Keys written before leading zeros were dropped: each RUT takes the key without them; when two
// rows of a business become the same RUT, the one already holding the key (else the oldest) has it
// and the other keeps the one it had, so both stay. Branch and category names are trimmed, a name that would repeat
// keeping its id appended.
TEST_P(CustomerRutUpgrade, RecordsUpgradeKeepsEveryRow) {
  std::vector<store::Migration> before;
  for (const auto& m : store::BuiltInMigrations(GetParam())) {
    if (m.version < 24) before.push_back(m);
  }
  store::Migrate(*db_, before);
  auto conn = db_->acquire();
  conn->query(
      "INSERT INTO businesses (id, trade_name, legal_name, public_store_slug, created_at, updated_at) "
      "VALUES ('b1', 'b1', 'b1', 'b1', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')");
  const auto branch = [&](const char* id, const char* name, const char* at) {
    conn->query("INSERT INTO branches (id, business_id, name, created_at) VALUES ($1, 'b1', $2, $3)",
                {std::string(id), std::string(name), std::string(at)});
  };
  branch("r1", "Centro", "2026-01-01T00:00:00Z");
  branch("r2", " Centro", "2026-01-02T00:00:00Z");
  branch("r3", " Norte ", "2026-01-03T00:00:00Z");
  branch("r4", "Sur ", "2026-01-04T00:00:00Z");
  branch("r5", " SUR", "2026-01-05T00:00:00Z");
  conn->query("INSERT INTO categories (id, business_id, name, created_at) VALUES ('c1', 'b1', ' Lácteos ', 'x')");
  const auto customer = [&](const char* id, const char* key, const char* at) {
    conn->query(
        "INSERT INTO customers (id, business_id, name, rut, rut_key, created_at, updated_at) "
        "VALUES ($1, 'b1', $1, $2, $2, $3, $3)",
        {std::string(id), std::string(key), std::string(at)});
  };
  customer("plain", "76543216", "2026-01-03T00:00:00Z");
  customer("zeroed", "076543216", "2026-01-01T00:00:00Z");
  customer("zeroed-alone", "012345672", "2026-01-01T00:00:00Z");
  customer("zeroed-older", "0123456785", "2026-01-01T00:00:00Z");
  customer("zeroed-later", "00123456785", "2026-01-02T00:00:00Z");
  const auto employee = [&](const char* id, const char* key, const char* at) {
    conn->query(
        "INSERT INTO employees (id, business_id, branch_id, name, rut, rut_key, contract_type, afp, health_system, "
        "health_rate_hundredths, base_salary, start_date, created_at, updated_at) "
        "VALUES ($1, 'b1', 'r1', $1, $2, $2, 'indefinite', 'UNO', 'FONASA', 700, 553553, '2026-01-01', $3, $3)",
        {std::string(id), std::string(key), std::string(at)});
  };
  employee("e-zeroed", "076543216", "2026-01-01T00:00:00Z");
  employee("e-later", "76543216", "2026-01-02T00:00:00Z");
  employee("e-alone", "098765432", "2026-01-02T00:00:00Z");
  store::Migrate(*db_);

  const auto column = [&](const char* sql) {
    std::map<std::string, std::string> out;
    for (const auto& r : conn->query(sql).rows) out[r.text(0)] = r.text(1);
    return out;
  };
  using Map = std::map<std::string, std::string>;
  EXPECT_EQ(column("SELECT id, rut_key FROM customers"),
            (Map{{"plain", "76543216"},
                 {"zeroed", "076543216"},  // "plain" had the key without zeros already
                 {"zeroed-alone", "12345672"},
                 {"zeroed-older", "123456785"},
                 {"zeroed-later", "00123456785"}}));
  EXPECT_EQ(column("SELECT id, rut_key FROM employees"),
            (Map{{"e-zeroed", "076543216"}, {"e-later", "76543216"}, {"e-alone", "98765432"}}));
  EXPECT_EQ(column("SELECT id, name FROM branches"),
            (Map{{"r1", "Centro"}, {"r2", "Centro (r2)"}, {"r3", "Norte"}, {"r4", "Sur"}, {"r5", "SUR (r5)"}}));
  EXPECT_EQ(column("SELECT id, name FROM categories"), (Map{{"c1", "Lácteos"}}));
}

INSTANTIATE_TEST_SUITE_P(Engines, CustomerRutUpgrade, ::testing::ValuesIn(store::testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

}  // namespace
}  // namespace tendalia::customers
