/*
 * Checks the migration runner by its effects: a case migrates a scratch database, then reads the
 * ledger and tables back through a connection, so the names returned are not the only evidence.
 * Cases use the built-in migrations, except the failing one, which passes its own short list.
 */
#include "store/migrate.h"

#include <gtest/gtest.h>

#include <thread>

#include "store/test_databases.h"

namespace tendalia::store {
namespace {

// Each case runs on a fresh SQLite file and on a fresh PostgreSQL database.
class MigrateTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so no case sees a null
    // scratch_ or an empty url_.
    if (!testdb::Available(GetParam())) GTEST_SKIP() << "TENDALIA_TEST_PG_URL is not set";
    scratch_ = std::make_unique<testdb::ScratchDatabase>(GetParam());
    url_ = scratch_->url();
  }
  std::unique_ptr<testdb::ScratchDatabase> scratch_;
  std::string url_;
};

TEST_P(MigrateTest, AppliesEachVersionOnceAndKeepsData) {
  auto db = Database::Open(url_);
  EXPECT_EQ(db->engine(), GetParam());
  EXPECT_FALSE(Migrate(*db).empty());
  EXPECT_TRUE(Migrate(*db).empty()) << "a second run applies nothing";
  auto conn = db->acquire();
  EXPECT_EQ(conn->query("SELECT COUNT(*) FROM schema_migrations").rows[0].integer(0),
            static_cast<int64_t>(BuiltInMigrations(GetParam()).size()));
}

// Two processes starting on the same database (two servers, or a server and a `migrate`) must not
// apply a version twice.
TEST_P(MigrateTest, ConcurrentMigrationsApplyEachVersionOnce) {
  std::vector<std::string> a, b;
  // Each thread opens its own Database, so the two runs meet only in the database, as separate
  // processes would.
  std::thread first([&] { a = Migrate(*Database::Open(url_)); });
  std::thread second([&] { b = Migrate(*Database::Open(url_)); });
  first.join();
  second.join();
  // Any split passes: one run may apply everything and the other nothing, since a version already
  // in the ledger is skipped.
  EXPECT_EQ(a.size() + b.size(), BuiltInMigrations(GetParam()).size());
}

TEST_P(MigrateTest, AFailingMigrationLeavesNothingBehind) {
  auto db = Database::Open(url_);
  // Version 2 creates b before it fails on the absent table nope, so there is real work to roll
  // back; version 1 has already committed in its own transaction and stays.
  const std::vector<Migration> broken = {
      {1, "0001_ok.sql", "CREATE TABLE a (x BIGINT);"},
      {2, "0002_bad.sql", "CREATE TABLE b (y BIGINT); INSERT INTO nope VALUES (1);"}};
  EXPECT_THROW(Migrate(*db, broken), StoreError);
  auto conn = db->acquire();
  EXPECT_THROW(conn->query("SELECT COUNT(*) FROM b"), StoreError) << "table b was rolled back";
  EXPECT_EQ(conn->query("SELECT COUNT(*) FROM a").rows[0].integer(0), 0);
  EXPECT_EQ(conn->query("SELECT COUNT(*) FROM schema_migrations").rows[0].integer(0), 1);
}

TEST_P(MigrateTest, BoundValuesNeverBecomeSql) {
  auto db = Database::Open(url_);
  Migrate(*db);
  auto conn = db->acquire();
  // Pasted into a quoted literal, this text would close the quote and the parenthesis and start a
  // DROP TABLE.
  const std::string hostile = "x'); DROP TABLE accounts; --";
  conn->query("INSERT INTO rate_limits (key, window_start, hits) VALUES ($1, $2, $3)",
              {hostile, int64_t{1}, int64_t{1}});
  EXPECT_EQ(conn->query("SELECT key FROM rate_limits WHERE key = $1", {hostile}).rows.at(0).text(0), hostile);
  EXPECT_EQ(conn->query("SELECT COUNT(*) FROM accounts").rows.at(0).integer(0), 0) << "accounts is still there";
  // Placeholders bind by number, whatever order they appear in.
  EXPECT_EQ(conn->query("SELECT $2 || $1", {std::string("a"), std::string("b")}).rows[0].text(0), "ba");
}

INSTANTIATE_TEST_SUITE_P(Engines, MigrateTest, ::testing::ValuesIn(testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

}  // namespace
}  // namespace tendalia::store
