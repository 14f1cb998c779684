/*
 * Runs Backup against a real SQLite scratch database and examines the files it leaves. The fixture
 * migrates the database and adds a probe table, whose row counts show what a copy holds. The tests
 * cover a copy made while another thread writes, a second backup over the first, and the refusals.
 */
#include "store/backup.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "store/collation.h"
#include "store/migrate.h"
#include "store/test_databases.h"

namespace tendalia::store {
namespace {

namespace fs = std::filesystem;

int64_t CountRows(Database& db) {
  return db.Read([](Tx& tx) { return tx.query("SELECT COUNT(*) AS n FROM backup_probe").rows[0].integer("n"); });
}

class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = Database::Open(scratch_.url());
    Migrate(*db_);
    db_->Write([](Tx& tx) { tx.query("CREATE TABLE backup_probe (n BIGINT NOT NULL, note TEXT NOT NULL)"); });
  }
  // The rows of one call are committed together; the 200-character notes give the file some bulk.
  void Insert(int64_t from, int64_t count) {
    db_->Write([&](Tx& tx) {
      for (int64_t n = from; n < from + count; ++n)
        tx.query("INSERT INTO backup_probe (n, note) VALUES ($1, $2)", {n, std::string(200, 'x')});
    });
  }
  fs::path Path(const std::string& name) const { return scratch_.dir() / name; }

  // Declared before db_ so that it is destroyed after it: the database is closed before its
  // scratch folder goes.
  testdb::ScratchDatabase scratch_{"sqlite"};
  std::unique_ptr<Database> db_;
};

// The server keeps selling while the backup runs: the copy is one consistent moment that holds
// everything committed before it began, and the writer is neither stopped nor failed.
TEST_F(BackupTest, CopyTakenDuringWritesIsCompleteAndSound) {
  // Twenty batches of 500 give 10,000 rows numbered 0 to 9,999, well below the writer's numbers,
  // which start at 1,000,000.
  for (int64_t i = 0; i < 20; ++i) Insert(i * 500, 500);
  const int64_t before = CountRows(*db_);

  std::atomic<bool> stop = false;
  std::atomic<bool> failed = false;
  std::atomic<int64_t> written = 0;
  // Not atomic, so the test reads it only after joining the writer.
  std::string writer_error;
  std::thread writer([&] {
    // The writer opens the database for itself instead of sharing db_, as a separate server would.
    auto other = Database::Open(scratch_.url());
    try {
      for (int64_t n = 1'000'000; !stop; n += 10) {
        other->Write([&](Tx& tx) {
          for (int64_t k = n; k < n + 10; ++k)
            tx.query("INSERT INTO backup_probe (n, note) VALUES ($1, 'during')", {k});
        });
        // Raised only after the write has returned, so it never counts rows that are not yet
        // committed.
        written += 10;
      }
    } catch (const std::exception& e) {
      // An exception leaving the thread would end the whole test program. The flag also releases
      // the waiting loop, which would otherwise spin for ever.
      writer_error = e.what();
      failed = true;
    }
  });
  while (written < 50 && !failed) std::this_thread::yield();
  const auto copy = Path("copy.db");
  Backup(scratch_.url(), copy.string());
  const int64_t after_backup = written;
  stop = true;
  writer.join();
  EXPECT_EQ(writer_error, "");
  EXPECT_GT(after_backup, 50) << "the writer was at work when the copy began";

  EXPECT_FALSE(fs::exists(copy.string() + "-wal")) << "the copy is a single file";
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(copy.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // The indexes use these collations, and a plain SQLite connection does not know them, so the
  // check below needs them registered first.
  RegisterCollations(raw);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "ok");
  sqlite3_finalize(stmt);
  sqlite3_close(raw);

  // Restored, the copy is a working database on the current schema, with the rows.
  auto restored = Database::Open("sqlite:" + copy.string());
  EXPECT_TRUE(Migrate(*restored).empty());
  const auto rows = CountRows(*restored);
  // At least 50 of the writer's rows were committed before Backup was called, so the copy holds
  // 10,050 or more, and never more than were written in all.
  EXPECT_GE(rows, before + 50);
  EXPECT_LE(rows, before + written);
  // The writer commits ten rows at a time, so 10,000 plus whole batches ends in 0; a count such as
  // 10,037 would mean a split transaction.
  EXPECT_EQ(rows % 10, before % 10) << "no write is in the copy by halves";
}

TEST_F(BackupTest, ReplacesAnEarlierBackupOfTheSameName) {
  Insert(0, 3);
  const auto copy = Path("daily.db");
  Backup(scratch_.url(), copy.string());
  Insert(3, 4);
  Backup(scratch_.url(), copy.string());
  // 3 rows and then 4 more make 7; a count of 3 would mean the first backup was still there.
  EXPECT_EQ(CountRows(*Database::Open("sqlite:" + copy.string())), 7);
}

TEST_F(BackupTest, RefusalsLeaveNoFileBehind) {
  struct Case {
    // The expected words tell the refusals apart, so a case cannot pass by failing for another
    // reason.
    std::string url, destination, says;
  } cases[] = {
      {"postgresql://localhost/tendalia", Path("pg.db").string(), "pg_dump"},
      {"sqlite:" + Path("missing.db").string(), Path("missing-copy.db").string(), "cannot open database"},
      {scratch_.url(), Path("t.db").string(), "the database itself"},
      {scratch_.url(), scratch_.dir().string(), "folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " -> " + c.destination);
    try {
      Backup(c.url, c.destination);
      ADD_FAILURE() << "no refusal";
    } catch (const StoreError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  EXPECT_FALSE(fs::exists(Path("missing.db"))) << "a mistyped path makes no new database";
  EXPECT_FALSE(fs::exists(Path("missing-copy.db")));
  // The partial file is created only after the source has opened, so a missing source must not
  // leave one.
  EXPECT_FALSE(fs::exists(Path(".missing-copy.db.partial")));
  EXPECT_EQ(CountRows(*db_), 0) << "the database itself is untouched";
}

}  // namespace
}  // namespace tendalia::store
