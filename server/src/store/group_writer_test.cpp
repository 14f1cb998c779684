// Writes that wait for each other: on SQLite they share one transaction and one commit, each in a
// savepoint of its own; on PostgreSQL each has its own transaction. Either way a write answers only
// once what it wrote is committed, and one write's failure is its own.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "store/counters.h"
#include "store/database.h"
#include "store/test_databases.h"

namespace tendalia::store {
namespace {

struct Refused : std::runtime_error {
  Refused() : std::runtime_error("refused") {}
};

// Waits (at most ten seconds) until `ready` holds.
bool Until(const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class GroupWriterTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!testdb::Available(GetParam())) GTEST_SKIP() << "TENDALIA_TEST_PG_URL is not set";
    scratch_ = std::make_unique<testdb::ScratchDatabase>(GetParam());
    db_ = Database::Open(scratch_->url());
    auto conn = db_->acquire();
    conn->query("CREATE TABLE items (id TEXT PRIMARY KEY, number BIGINT NOT NULL)");
    conn->query("CREATE TABLE counters (name TEXT PRIMARY KEY, value BIGINT NOT NULL)");
    conn->query("CREATE TABLE taken (id TEXT PRIMARY KEY)");
    conn->query("INSERT INTO taken (id) VALUES ('x')");
  }
  bool grouped() const { return GetParam() == "sqlite"; }
  // Seen from another connection: only what is committed.
  bool Committed(const std::string& id) {
    return db_->Read([&](Tx& tx) { return !tx.query("SELECT id FROM items WHERE id = $1", {id}).rows.empty(); });
  }
  // Starts `work` on a thread of its own once the first write is inside its work and `waiting`
  // writes wait behind it, so that on SQLite the writes queue in a known order.
  std::thread Start(size_t waiting, std::function<void()> work) {
    EXPECT_TRUE(Until([&] { return first_inside_.load(); }));
    if (grouped()) {
      EXPECT_TRUE(Until([&] { return db_->WaitingWrites() == waiting; }));
    }
    return std::thread(std::move(work));
  }
  void Insert(Tx& tx, const std::string& id) {
    tx.query("INSERT INTO items (id, number) VALUES ($1, $2)", {id, NextValue(tx, "items")});
  }

  std::unique_ptr<testdb::ScratchDatabase> scratch_;
  std::unique_ptr<Database> db_;
  std::atomic<bool> first_inside_ = false;
};

// Four writes in one group: the first holds the transaction open until the other three wait. The
// second is refused, the third fails on a unique violation; the first and the fourth are committed
// with numbers 1 and 2 (the refused ones took none), and nobody answers before the commit.
TEST_P(GroupWriterTest, FailuresInsideAGroupAreTheirsAloneAndAnswersFollowTheCommit) {
  std::atomic<bool> first_answered = false;
  std::atomic<int> first_seen_before_commit = -1;
  std::string second_error, third_error;
  int64_t fourth_answer = 0;

  std::thread first([&] {
    db_->Write([&](Tx& tx) {
      Insert(tx, "a");
      first_inside_ = true;
      if (grouped()) {
        EXPECT_TRUE(Until([&] { return db_->WaitingWrites() == 3; }));
      }
    });
    first_answered = true;
    EXPECT_TRUE(Committed("a")) << "answered before its commit";
  });
  std::thread second = Start(0, [&] {
    try {
      db_->Write([&](Tx& tx) {
        Insert(tx, "b");
        throw Refused();
      });
    } catch (const Refused& e) {
      second_error = e.what();
    }
  });
  std::thread third = Start(1, [&] {
    try {
      db_->Write([&](Tx& tx) {
        Insert(tx, "c");
        tx.query("INSERT INTO taken (id) VALUES ('x')");
      });
    } catch (const UniqueViolation&) {
      third_error = "unique";
    }
  });
  std::thread fourth = Start(2, [&] {
    fourth_answer = db_->Write([&](Tx& tx) {
      Insert(tx, "d");
      // The first's work is long done; on SQLite its commit is still to come.
      if (grouped()) first_seen_before_commit = (first_answered ? 2 : 0) + (Committed("a") ? 1 : 0);
      return int64_t{42};
    });
    EXPECT_TRUE(Committed("d")) << "answered before its commit";
  });
  for (auto* t : {&first, &second, &third, &fourth}) t->join();

  EXPECT_EQ(second_error, "refused");
  EXPECT_EQ(third_error, "unique");
  EXPECT_EQ(fourth_answer, 42);
  if (grouped()) {
    EXPECT_EQ(first_seen_before_commit, 0) << "the first neither answered nor was visible";
  }
  const auto rows = db_->acquire()->query("SELECT id, number FROM items ORDER BY id").rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text("id"), "a");
  EXPECT_EQ(rows[1].text("id"), "d");
  EXPECT_EQ(rows[0].integer("number") + rows[1].integer("number"), 3) << "numbered 1 and 2, without a gap";
}

// A write whose engine error ends the whole transaction (a full disk, a failed write of the file
// do so on SQLite; here the work ends it itself) fails alone: the write before it in the group ran
// again and the one after it was not affected.
TEST_P(GroupWriterTest, AWriteThatEndsTheTransactionDoesNotTakeTheGroupDown) {
  if (!grouped()) GTEST_SKIP() << "each write has a transaction of its own on PostgreSQL";
  std::atomic<int> first_runs = 0;
  bool second_failed = false;
  std::thread first([&] {
    db_->Write([&](Tx& tx) {
      Insert(tx, "a");
      first_inside_ = true;
      if (first_runs++ == 0) {
        EXPECT_TRUE(Until([&] { return db_->WaitingWrites() == 2; }));
      }
    });
  });
  std::thread second = Start(0, [&] {
    try {
      db_->Write([&](Tx& tx) {
        Insert(tx, "b");
        tx.query("ROLLBACK");
      });
    } catch (const StoreError&) {
      second_failed = true;
    }
  });
  std::thread third = Start(1, [&] { db_->Write([&](Tx& tx) { Insert(tx, "c"); }); });
  for (auto* t : {&first, &second, &third}) t->join();

  EXPECT_TRUE(second_failed);
  EXPECT_EQ(first_runs, 2);
  const auto rows = db_->acquire()->query("SELECT id, number FROM items ORDER BY id").rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text("id"), "a");
  EXPECT_EQ(rows[1].text("id"), "c");
  EXPECT_EQ(rows[0].integer("number") + rows[1].integer("number"), 3);
  // The writer is free again.
  db_->Write([&](Tx& tx) { Insert(tx, "e"); });
  EXPECT_TRUE(Committed("e"));
}

// The first write of a transaction runs without a savepoint of its own: when it is refused, alone or
// with others already waiting behind it, nothing of it stays and the writes after it land as usual.
TEST_P(GroupWriterTest, ARefusedFirstWriteLeavesNothingAndTheNextOnesLand) {
  EXPECT_THROW(db_->Write([&](Tx& tx) {
    Insert(tx, "alone");
    throw Refused();
  }),
               Refused);
  EXPECT_FALSE(Committed("alone"));
  db_->Write([&](Tx& tx) { Insert(tx, "a"); });

  bool first_refused = false;
  std::thread first([&] {
    try {
      db_->Write([&](Tx& tx) {
        Insert(tx, "b");
        first_inside_ = true;
        if (grouped()) {
          EXPECT_TRUE(Until([&] { return db_->WaitingWrites() == 2; }));
        }
        throw Refused();
      });
    } catch (const Refused&) {
      first_refused = true;
    }
  });
  std::thread second = Start(0, [&] { db_->Write([&](Tx& tx) { Insert(tx, "c"); }); });
  std::thread third = Start(1, [&] { db_->Write([&](Tx& tx) { Insert(tx, "d"); }); });
  for (auto* t : {&first, &second, &third}) t->join();

  EXPECT_TRUE(first_refused);
  const auto rows = db_->acquire()->query("SELECT id, number FROM items ORDER BY id").rows;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].text("id"), "a");
  EXPECT_EQ(rows[0].integer("number"), 1) << "the refused write took no number";
  EXPECT_EQ(rows[1].text("id"), "c");
  EXPECT_EQ(rows[2].text("id"), "d");
  EXPECT_EQ(rows[1].integer("number") + rows[2].integer("number"), 5) << "numbered 2 and 3";
}

// Many writers at once: every answered write is there exactly once, numbered without gaps.
TEST_P(GroupWriterTest, ManyWritersAllLandNumberedWithoutGaps) {
  constexpr int kThreads = 8, kEach = 60;
  std::atomic<int> refused = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        try {
          db_->Write([&](Tx& tx) {
            Insert(tx, std::to_string(t) + "-" + std::to_string(i));
            if (i % 7 == 3) throw Refused();
          });
        } catch (const Refused&) {
          ++refused;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  const auto row = db_->acquire()
                       ->query(
                           "SELECT COUNT(*) AS n, COUNT(DISTINCT number) AS distinct_numbers, MIN(number) AS low, "
                           "MAX(number) AS high FROM items")
                       .rows.at(0);
  const int64_t kept = kThreads * kEach - refused;
  EXPECT_EQ(row.integer("n"), kept);
  EXPECT_EQ(row.integer("distinct_numbers"), kept);
  EXPECT_EQ(row.integer("low"), 1);
  EXPECT_EQ(row.integer("high"), kept);
}

INSTANTIATE_TEST_SUITE_P(Engines, GroupWriterTest, ::testing::ValuesIn(testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

// The write-ahead log of the SQLite file is copied back and started over while the writes go on.
class SqliteLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<testdb::ScratchDatabase>("sqlite");
    // The log's length does not depend on when the disk is told to keep it; this spares the test
    // thousands of flushes.
    db_ = Database::Open(scratch_->url(), {.sqlite_synchronous = "normal"});
    db_->acquire()->query("CREATE TABLE pages (id INTEGER PRIMARY KEY, content TEXT NOT NULL)");
  }
  std::uintmax_t Size(const char* suffix) {
    std::error_code error;
    const auto size = std::filesystem::file_size(scratch_->dir() / (std::string("t.db") + suffix), error);
    return error ? 0 : size;
  }
  std::unique_ptr<testdb::ScratchDatabase> scratch_;
  std::unique_ptr<Database> db_;
};

// With nobody writing after it, a commit reaches the database file within moments.
TEST_F(SqliteLogTest, TheCheckpointerCopiesTheLogWithoutAnotherWrite) {
  const std::string content(3000, 'x');
  const auto before = Size("");
  db_->Write([&](Tx& tx) {
    for (int i = 0; i < 600; ++i) tx.query("INSERT INTO pages (content) VALUES ($1)", {content});
  });
  EXPECT_TRUE(Until([&] { return Size("") > before + 1500000; })) << "the file is still " << Size("") << " bytes";
}

// Eight writers keep changing about 130 MB of rows through a table that stays small, with a reader
// beside them; the log never nears the 64 MiB a writer used to let it reach.
TEST_F(SqliteLogTest, TheLogStaysShortUnderALongLoad) {
  constexpr std::uintmax_t kBound = 24u << 20;
  const std::string content(3500, 'y');
  std::atomic<bool> done = false;
  std::atomic<std::uintmax_t> longest = 0;
  std::thread watcher([&] {
    while (!done) {
      longest = std::max<std::uintmax_t>(longest, Size("-wal"));
      db_->Read([&](Tx& tx) { tx.query("SELECT COUNT(*) FROM pages"); });
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 8; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 500; ++i) {
        db_->Write([&](Tx& tx) {
          const int64_t base = (int64_t{w} * 1000000) + i * 8;
          tx.query("DELETE FROM pages WHERE id BETWEEN $1 AND $2", {base - 64, base - 57});
          for (int64_t r = 0; r < 8; ++r)
            tx.query("INSERT INTO pages (id, content) VALUES ($1, $2)", {base + r, content});
        });
      }
    });
  }
  for (auto& t : writers) t.join();
  done = true;
  watcher.join();
  longest = std::max<std::uintmax_t>(longest, Size("-wal"));
  EXPECT_LT(longest.load(), kBound);
  EXPECT_GT(longest.load(), 0u);
}

}  // namespace
}  // namespace tendalia::store
