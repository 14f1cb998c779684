#pragma once
// Fresh, empty databases for tests of either engine: a SQLite file in a temporary folder, or a new
// database on the PostgreSQL cluster that TENDALIA_TEST_PG_URL names (`scripts/pg-cluster` makes
// one; without it the PostgreSQL cases are skipped).

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "store/database.h"
#include "store/migrate.h"

namespace tendalia::store::testdb {

inline const char* PostgresCluster() {
  const char* url = std::getenv("TENDALIA_TEST_PG_URL");
  return url && *url ? url : nullptr;
}

inline std::vector<std::string> Engines() { return {"sqlite", "postgresql"}; }
inline bool Available(const std::string& engine) { return engine != "postgresql" || PostgresCluster(); }

// The same cluster address naming another database.
inline std::string WithDatabase(const std::string& url, const std::string& name) {
  const auto authority = url.find("://") + 3;
  const auto query = url.find('?', authority);
  const auto path = std::min(url.find('/', authority), query);
  return url.substr(0, path) + "/" + name + (query == std::string::npos ? "" : url.substr(query));
}

class ScratchDatabase {
 public:
  explicit ScratchDatabase(const std::string& engine) : engine_(engine) {
    if (sodium_init() < 0) throw StoreError("libsodium could not start");
    unsigned char random[6];
    randombytes_buf(random, sizeof random);
    char hex[sizeof random * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    name_ = std::string("tendalia_test_") + hex;
    if (engine_ == "sqlite") {
      dir_ = std::filesystem::temp_directory_path() / name_;
      std::filesystem::create_directories(dir_);
      url_ = "sqlite:" + (dir_ / "t.db").string();
    } else {
      Admin("CREATE DATABASE " + name_);
      url_ = WithDatabase(PostgresCluster(), name_);
    }
  }
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;
  ~ScratchDatabase() {
    try {
      if (engine_ == "sqlite")
        std::filesystem::remove_all(dir_);
      else
        Admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (...) {
    }
  }
  const std::string& url() const { return url_; }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  static void Admin(const std::string& statement) {
    auto cluster = Database::Open(PostgresCluster());
    cluster->acquire()->query(statement);
  }
  std::string engine_, name_, url_;
  std::filesystem::path dir_;
};

// A test run once per engine (instantiate with ::testing::ValuesIn(Engines())) on a fresh database
// migrated to the current schema; skipped for PostgreSQL when no cluster is named.
class MigratedDatabaseTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!Available(GetParam())) GTEST_SKIP() << "TENDALIA_TEST_PG_URL is not set";
    scratch_ = std::make_unique<ScratchDatabase>(GetParam());
    db_ = Database::Open(scratch_->url());
    Migrate(*db_);
  }

  std::unique_ptr<ScratchDatabase> scratch_;
  std::unique_ptr<Database> db_;
};

}  // namespace tendalia::store::testdb
