#include "files/object_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "store/migrate.h"
#include "store/test_databases.h"

namespace tendalia::files {
namespace {

namespace fs = std::filesystem;

// Every kind of object store, each on a fresh database: the folder, the database on SQLite and
// the database on PostgreSQL (skipped without TENDALIA_TEST_PG_URL).
struct Kind {
  std::string store;   // folder or db
  std::string engine;  // of the database beside it
};
void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.store << " on " << kind.engine; }

class ObjectStoreTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (!store::testdb::Available(GetParam().engine)) GTEST_SKIP() << "TENDALIA_TEST_PG_URL is not set";
    scratch_ = std::make_unique<store::testdb::ScratchDatabase>(GetParam().engine);
    db_ = store::Database::Open(scratch_->url());
    store::Migrate(*db_);
    folder_ = fs::temp_directory_path() / ("tendalia-objects-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    Config config;
    config.data_dir = folder_.string();
    config.pictures = GetParam().store;
    objects_ = OpenObjectStore(config, *db_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  bool Put(const std::string& key, const std::string& bytes) {
    auto conn = db_->acquire();
    store::Transaction tx(*conn, store::Transaction::Mode::kWrite);
    const bool kept = objects_->Put(*conn, key, bytes);
    tx.commit();
    return kept;
  }
  std::optional<std::string> Get(const std::string& key) { return objects_->Get(*db_->acquire(), key); }

  std::unique_ptr<store::testdb::ScratchDatabase> scratch_;
  std::unique_ptr<store::Database> db_;
  fs::path folder_;
  std::unique_ptr<ObjectStore> objects_;
};

// Bytes come back exactly (NUL, high bytes, every length modulo the encoding's blocks); a taken key
// keeps its first bytes; a removed key is gone, may be removed again, and may be used anew.
TEST_P(ObjectStoreTest, KeepsBytesExactlyNeverOverwritesAndForgets) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary.push_back(static_cast<char>(i));
  const std::vector<std::string> contents = {binary, std::string("\0", 1), "ab", "abc", std::string(100000, '\xff')};
  for (size_t i = 0; i < contents.size(); ++i) {
    const std::string key = "product-images/b/p/" + std::to_string(i) + ".png";
    EXPECT_TRUE(Put(key, contents[i])) << key;
    EXPECT_EQ(Get(key), contents[i]) << key;
  }
  const std::string key = "product-images/b/p/0.png";
  EXPECT_FALSE(Put(key, "other bytes"));
  EXPECT_EQ(Get(key), binary);

  objects_->Remove(key);
  EXPECT_EQ(Get(key), std::nullopt);
  EXPECT_NO_THROW(objects_->Remove(key));
  EXPECT_EQ(Get("product-images/b/p/never.png"), std::nullopt);
  EXPECT_TRUE(Put(key, "new bytes"));
  EXPECT_EQ(Get(key), "new bytes");
  EXPECT_EQ(Get("product-images/b/p/1.png"), contents[1]);  // neighbours untouched
}

// Another server sharing the database (db) or the folder (folder) reads what this one kept.
TEST_P(ObjectStoreTest, AnotherServerReadsTheSameObjects) {
  ASSERT_TRUE(Put("product-images/b/p/x.webp", "RIFF....WEBP"));
  Config config;
  config.data_dir = folder_.string();
  config.pictures = GetParam().store;
  auto other_db = store::Database::Open(scratch_->url());
  const auto other = OpenObjectStore(config, *other_db);
  EXPECT_EQ(other->Get(*other_db->acquire(), "product-images/b/p/x.webp"), "RIFF....WEBP");
}

// A write that did not commit leaves its key free once discarded; in the database, discarding
// never touches bytes that another request stored under the key since.
TEST_P(ObjectStoreTest, DiscardFreesTheKeyOfAWriteThatDidNotCommit) {
  const std::string key = "product-images/b/p/race.png";
  {
    auto conn = db_->acquire();
    store::Transaction tx(*conn, store::Transaction::Mode::kWrite);
    ASSERT_TRUE(objects_->Put(*conn, key, "mine"));
  }
  objects_->Discard(key);
  EXPECT_EQ(Get(key), std::nullopt);
  EXPECT_TRUE(Put(key, "theirs"));
  if (GetParam().store == "db") {
    objects_->Discard(key);
    EXPECT_EQ(Get(key), "theirs");
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ObjectStoreTest,
                         ::testing::Values(Kind{"folder", "sqlite"}, Kind{"db", "sqlite"}, Kind{"db", "postgresql"}),
                         [](const auto& kind) { return kind.param.store + "_" + kind.param.engine; });

// In the database, the bytes belong to the transaction that records the object: no commit, no
// bytes.
class DatabaseObjectStore : public ::testing::TestWithParam<std::string> {};

TEST_P(DatabaseObjectStore, BytesOfAnUncommittedTransactionAreNotKept) {
  if (!store::testdb::Available(GetParam())) GTEST_SKIP() << "TENDALIA_TEST_PG_URL is not set";
  store::testdb::ScratchDatabase scratch(GetParam());
  auto db = store::Database::Open(scratch.url());
  store::Migrate(*db);
  const auto objects = OpenDatabaseStore(*db);
  {
    auto conn = db->acquire();
    store::Transaction tx(*conn, store::Transaction::Mode::kWrite);
    ASSERT_TRUE(objects->Put(*conn, "product-images/b/p/a.png", "bytes"));
  }
  EXPECT_EQ(objects->Get(*db->acquire(), "product-images/b/p/a.png"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Engines, DatabaseObjectStore, ::testing::ValuesIn(store::testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

// The folder keeps the layout DATA_DIR/storage/<bucket>/<path>, so files stored before the object
// stores existed are read as they are; no key leaves the folder or reaches uploads in progress.
TEST(FolderObjectStore, ReadsTheFolderLayoutAndRefusesKeysThatLeaveIt) {
  const fs::path dir = fs::temp_directory_path() / ("tendalia-folder-store-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "storage" / "product-images" / "b" / "p");
  std::ofstream(dir / "storage" / "product-images" / "b" / "p" / "old.png", std::ios::binary) << "earlier bytes";
  std::ofstream(dir / "secret") << "not an object";
  store::testdb::ScratchDatabase scratch("sqlite");
  auto db = store::Database::Open(scratch.url());
  Config config;
  config.data_dir = dir.string();
  const auto objects = OpenObjectStore(config, *db);  // folder is the default
  auto conn = db->acquire();
  EXPECT_EQ(objects->Get(*conn, "product-images/b/p/old.png"), "earlier bytes");

  for (const std::string& key : std::vector<std::string>{"../secret", "product-images/../../secret", "", "a//b", "a/",
                                                         "/secret", "./a", ".incoming/x", std::string("a\0b", 3)}) {
    EXPECT_THROW(objects->Get(*conn, key), std::invalid_argument) << key;
    EXPECT_THROW(objects->Put(*conn, key, "x"), std::invalid_argument) << key;
  }
  EXPECT_TRUE(fs::exists(dir / "secret"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tendalia::files
