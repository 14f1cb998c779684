#include "store/migrate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

namespace tendalia::store {
namespace {

class MigrateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("tendalia-migrate-" + std::to_string(getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    url_ = "sqlite:" + (dir_ / "t.db").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
  std::string url_;
};

TEST_F(MigrateTest, AppliesEachVersionOnceAndKeepsData) {
  auto db = Database::Open(url_);
  EXPECT_FALSE(Migrate(*db).empty());
  EXPECT_TRUE(Migrate(*db).empty()) << "a second run applies nothing";
  auto conn = db->acquire();
  EXPECT_EQ(conn->query("SELECT COUNT(*) FROM schema_migrations").rows[0].integer(0),
            static_cast<int64_t>(BuiltInMigrations("sqlite").size()));
}

// Two processes starting on the same file (a server and a `migrate`) must not apply a version twice.
TEST_F(MigrateTest, ConcurrentMigrationsApplyEachVersionOnce) {
  std::vector<std::string> a, b;
  std::thread first([&] { a = Migrate(*Database::Open(url_)); });
  std::thread second([&] { b = Migrate(*Database::Open(url_)); });
  first.join();
  second.join();
  EXPECT_EQ(a.size() + b.size(), BuiltInMigrations("sqlite").size());
}

TEST_F(MigrateTest, AFailingMigrationLeavesNothingBehind) {
  auto db = Database::Open(url_);
  const std::vector<Migration> broken = {
      {1, "0001_ok.sql", "CREATE TABLE a (x INTEGER);"},
      {2, "0002_bad.sql", "CREATE TABLE b (y INTEGER); INSERT INTO nope VALUES (1);"}};
  EXPECT_THROW(Migrate(*db, broken), StoreError);
  auto conn = db->acquire();
  EXPECT_TRUE(conn->query("SELECT name FROM sqlite_master WHERE name = 'b'").rows.empty());
  EXPECT_EQ(conn->query("SELECT COUNT(*) FROM schema_migrations").rows[0].integer(0), 1);
}

TEST_F(MigrateTest, BoundValuesNeverBecomeSql) {
  auto db = Database::Open(url_);
  Migrate(*db);
  auto conn = db->acquire();
  const std::string hostile = "x'); DROP TABLE accounts; --";
  conn->query("INSERT INTO rate_limits (key, window_start, hits) VALUES ($1, $2, $3)",
              {hostile, int64_t{1}, int64_t{1}});
  EXPECT_EQ(conn->query("SELECT key FROM rate_limits WHERE key = $1", {hostile}).rows.at(0).text(0), hostile);
  EXPECT_FALSE(conn->query("SELECT name FROM sqlite_master WHERE name = 'accounts'").rows.empty());
  // Placeholders bind by number, whatever order they appear in.
  EXPECT_EQ(conn->query("SELECT $2 || $1", {std::string("a"), std::string("b")}).rows[0].text(0), "ba");
}

}  // namespace
}  // namespace tendalia::store
