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

INSTANTIATE_TEST_SUITE_P(Engines, CustomerRutUpgrade, ::testing::ValuesIn(store::testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

}  // namespace
}  // namespace tendalia::customers
