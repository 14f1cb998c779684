#include "store/database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "store/test_databases.h"

namespace tendalia::store {
namespace {

// What the code above the store relies on, on both engines alike: each case runs on a fresh SQLite
// file and on a fresh PostgreSQL database.
class EngineTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!testdb::Available(GetParam())) GTEST_SKIP() << "TENDALIA_TEST_PG_URL is not set";
    scratch_ = std::make_unique<testdb::ScratchDatabase>(GetParam());
    db_ = Database::Open(scratch_->url());
    auto conn = db_->acquire();
    conn->query(
        "CREATE TABLE items (id TEXT PRIMARY KEY, flag BOOLEAN NOT NULL, cents BIGINT NOT NULL CHECK (cents >= 0), "
        "ratio DOUBLE PRECISION, name TEXT, parent_id TEXT REFERENCES items(id))");
  }
  void Insert(const std::string& id, bool flag, int64_t cents, const std::string& name) {
    db_->acquire()->query("INSERT INTO items (id, flag, cents, ratio, name) VALUES ($1, $2, $3, $4, $5)",
                          {id, flag, cents, 0.25, name});
  }
  std::unique_ptr<testdb::ScratchDatabase> scratch_;
  std::unique_ptr<Database> db_;
};

// Booleans read as 0/1, whole numbers exactly (sums too: PostgreSQL answers those as numeric),
// fractions as doubles, the rest as text; the streaming cursor reads the same.
TEST_P(EngineTest, ValuesReadBackAsTheStoreKinds) {
  constexpr int64_t kBig = 9007199254740993;  // 2^53 + 1: a double would lose the last unit
  Insert("a", true, kBig, "ñandú");
  Insert("b", false, 0, "x");
  auto conn = db_->acquire();
  const auto r =
      conn->query("SELECT flag, cents, ratio, name, parent_id FROM items WHERE id = $1", {std::string("a")}).rows.at(0);
  EXPECT_EQ(std::get<int64_t>(r[0]), 1);
  EXPECT_EQ(std::get<int64_t>(r[1]), kBig);
  EXPECT_EQ(std::get<double>(r[2]), 0.25);
  EXPECT_EQ(std::get<std::string>(r[3]), "ñandú");
  EXPECT_TRUE(r.is_null(4));

  const auto sums =
      conn->query("SELECT SUM(cents), COUNT(*), SUM(CASE WHEN flag = TRUE THEN 1 ELSE 0 END), AVG(ratio) FROM items")
          .rows.at(0);
  EXPECT_EQ(std::get<int64_t>(sums[0]), kBig);
  EXPECT_EQ(std::get<int64_t>(sums[1]), 2);
  EXPECT_EQ(sums.integer(2), 1);
  EXPECT_DOUBLE_EQ(sums.real(3), 0.25);

  int rows = 0;
  conn->each("SELECT flag, cents, ratio, name, parent_id FROM items ORDER BY id", {}, [&](const Cursor& c) {
    if (rows++ == 0) {
      EXPECT_TRUE(c.boolean(0));
      EXPECT_EQ(c.integer(1), kBig);
      EXPECT_EQ(c.real(2), 0.25);
      EXPECT_EQ(c.text(3), "ñandú");
      EXPECT_TRUE(c.is_null(4));
    } else {
      EXPECT_FALSE(c.boolean(0));
      EXPECT_FALSE(c.is_null(0)) << "false is a value, not a null";
    }
  });
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(conn->query("UPDATE items SET cents = cents + 1 WHERE flag = $1", {false}).changes, 1);
}

// Refusals of the schema reach the caller as their own kinds; nothing else leaks the statement.
TEST_P(EngineTest, ViolationsMapToTheirKinds) {
  Insert("a", true, 1, "x");
  auto conn = db_->acquire();
  const auto kind = [&](const char* sql) -> std::string {
    try {
      conn->query(sql);
    } catch (const UniqueViolation&) {
      return "unique";
    } catch (const ForeignKeyViolation&) {
      return "foreign key";
    } catch (const ConstraintViolation&) {
      return "constraint";
    } catch (const RetryableConflict&) {
      return "retryable";
    } catch (const StoreError& e) {
      EXPECT_EQ(std::string(e.what()).find("secret-literal"), std::string::npos) << e.what();
      return "other";
    }
    return "none";
  };
  EXPECT_EQ(kind("INSERT INTO items (id, flag, cents) VALUES ('a', TRUE, 1)"), "unique");
  EXPECT_EQ(kind("INSERT INTO items (id, flag, cents, parent_id) VALUES ('b', TRUE, 1, 'nobody')"), "foreign key");
  EXPECT_EQ(kind("INSERT INTO items (id, flag, cents) VALUES ('c', TRUE, NULL)"), "constraint");
  EXPECT_EQ(kind("INSERT INTO items (id, flag, cents) VALUES ('d', TRUE, -1)"), "constraint");
  EXPECT_EQ(kind("SELEC 'secret-literal'"), "other");
  EXPECT_EQ(kind("SELECT * FROM nowhere WHERE x = 'secret-literal'"), "other");
  EXPECT_EQ(kind("INSERT INTO items (id, flag, cents) VALUES ('e', TRUE, 1)"), "none");
}

// One constant serves both: row locks (SQLite's writers take turns instead) and LIKE, which tells
// capitals apart on both unless the statement says lower().
TEST_P(EngineTest, RowLocksAndLikeReadTheSameOnBoth) {
  Insert("a", true, 5, "Queso Gauda");
  auto conn = db_->acquire();
  {
    Transaction tx(*conn, Transaction::Mode::kWrite);
    EXPECT_EQ(conn->query("SELECT cents FROM items WHERE id = $1 FOR UPDATE", {std::string("a")}).rows.at(0).integer(0),
              5);
    conn->query("UPDATE items SET cents = cents + $2 WHERE id = $1", {std::string("a"), int64_t{1}});
    tx.commit();
  }
  EXPECT_EQ(conn->query("SELECT cents FROM items WHERE id = $1", {std::string("a")}).rows.at(0).integer(0), 6);
  const auto count = [&](const char* sql, const std::string& pattern) {
    return conn->query(sql, {pattern}).rows.at(0).integer(0);
  };
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE name LIKE $1", "queso%"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE name LIKE $1", "Queso%"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE lower(name) LIKE lower($1)", "%GAUDA"), 1);
}

// A hundred thousand rows stream through one at a time; a reader that stops early leaves the
// connection ready for the next statement.
TEST_P(EngineTest, EachStreamsLargeAnswersAndSurvivesAStop) {
  constexpr const char* kNumbers =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1) SELECT i FROM n";
  auto conn = db_->acquire();
  int64_t sum = 0, rows = 0;
  conn->each(kNumbers, {int64_t{100000}}, [&](const Cursor& c) {
    sum += c.integer(0);
    ++rows;
  });
  EXPECT_EQ(rows, 100000);
  EXPECT_EQ(sum, int64_t{100000} * 100001 / 2);

  rows = 0;
  EXPECT_THROW(conn->each(kNumbers, {int64_t{100000}},
                          [&](const Cursor&) {
                            if (++rows == 10) throw std::runtime_error("enough");
                          }),
               std::runtime_error);
  EXPECT_EQ(rows, 10);
  EXPECT_EQ(conn->query("SELECT COUNT(*) FROM items").rows.at(0).integer(0), 0);
}

// A read transaction sees the data as it was at its first statement, whatever commits meanwhile.
TEST_P(EngineTest, ReadTransactionSeesOneSnapshot) {
  Insert("a", true, 1, "x");
  auto reader = db_->acquire();
  const auto count = [&] { return reader->query("SELECT COUNT(*) FROM items").rows.at(0).integer(0); };
  {
    Transaction tx(*reader, Transaction::Mode::kRead);
    EXPECT_EQ(count(), 1);
    Insert("b", true, 1, "y");
    EXPECT_EQ(count(), 1);
    tx.commit();
  }
  EXPECT_EQ(count(), 2);
}

// Where two byte strings first differ, so that a failure on megabytes stays readable.
std::string Difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  const auto at = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  return "got " + std::to_string(got.size()) + " bytes, want " + std::to_string(want.size()) +
         ", first difference at " + std::to_string(at.first - got.begin());
}

// Bytes come back exactly as bound, through both ways of reading, and compare as bytes in a
// statement: a NUL, bytes that are not UTF-8, text that looks like PostgreSQL's escaped form, and
// megabytes. An empty value stays apart from a null.
TEST_P(EngineTest, BytesRoundTripExactly) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  std::string megabytes(3 * 1024 * 1024 + 7, '\0');
  uint32_t state = 12345;
  for (auto& c : megabytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"nul", std::string("\0", 1)},
      {"nul inside and last", std::string("a\0b\0", 4)},
      {"not utf-8", "\xff\xfe\xc3"},
      {"every byte", every_byte},
      {"escaped form", "\\x41\\\\"},
      {"megabytes", megabytes},
  };
  auto conn = db_->acquire();
  conn->query(std::string("CREATE TABLE blobs (id TEXT PRIMARY KEY, content ") +
              (GetParam() == "sqlite" ? "BLOB" : "BYTEA") + ")");
  for (const auto& [id, content] : cases) {
    conn->query("INSERT INTO blobs (id, content) VALUES ($1, $2)", {id, Bytes{content}});
  }
  conn->query("INSERT INTO blobs (id, content) VALUES ($1, $2)", {std::string("null"), nullptr});

  for (const auto& [id, content] : cases) {
    SCOPED_TRACE(id);
    const auto row = conn->query("SELECT content, length(content) AS length FROM blobs WHERE id = $1", {id}).rows.at(0);
    EXPECT_FALSE(row.is_null("content"));
    EXPECT_TRUE(std::holds_alternative<Bytes>(row[0]));
    EXPECT_EQ(Difference(row.bytes("content").data, content), "");
    EXPECT_EQ(row.integer("length"), static_cast<int64_t>(content.size())) << "stored as bytes, not as a text form";
    EXPECT_THROW(row.text(0), StoreError);

    const auto found = conn->query("SELECT id FROM blobs WHERE content = $1", {Bytes{content}}).rows;
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text(0), id);

    int rows = 0;
    conn->each("SELECT content FROM blobs WHERE id = $1", {id}, [&](const Cursor& c) {
      ++rows;
      EXPECT_FALSE(c.is_null(0));
      EXPECT_EQ(Difference(c.bytes(0).data, content), "");
    });
    EXPECT_EQ(rows, 1);
  }

  const auto null = conn->query("SELECT content FROM blobs WHERE id = $1", {std::string("null")}).rows.at(0);
  EXPECT_TRUE(null.is_null(0));
  EXPECT_EQ(null.bytes(0), Bytes{});
}

INSTANTIATE_TEST_SUITE_P(Engines, EngineTest, ::testing::ValuesIn(testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

// The SQLite file keeps the signing and payment secrets: a new one, and the log files beside it,
// are its owner's only whatever the umask; a file its owner already gave a mode keeps it.
TEST(SqliteFileTest, ANewFileIsItsOwnersOnlyWhateverTheUmask) {
  testdb::ScratchDatabase scratch("sqlite");
  const auto mode = [](const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  };
  const auto path = scratch.dir() / "t.db";
  const mode_t before = ::umask(0);
  {
    auto db = Database::Open(scratch.url());
    db->Write([](Tx& tx) { tx.query("CREATE TABLE t (id TEXT)"); });
    EXPECT_EQ(mode(path), 0600u);
    EXPECT_EQ(mode(path.string() + "-wal"), 0600u);
    EXPECT_EQ(mode(path.string() + "-shm"), 0600u);
  }
  const auto kept = scratch.dir() / "kept.db";
  { auto first = Database::Open("sqlite:" + kept.string()); }
  ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
  { auto again = Database::Open("sqlite:" + kept.string()); }
  ::umask(before);
  EXPECT_EQ(mode(kept), 0640u);
}

// What only PostgreSQL has: a bounded pool shared by threads, statements prepared per connection,
// transactions that fail as a whole, and conflicts between concurrent writers.
class PostgresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testdb::PostgresCluster()) GTEST_SKIP() << "TENDALIA_TEST_PG_URL is not set";
    scratch_ = std::make_unique<testdb::ScratchDatabase>("postgresql");
  }
  std::unique_ptr<testdb::ScratchDatabase> scratch_;
};

TEST_F(PostgresTest, PoolWaitsForAFreeConnectionAndReplacesABrokenOne) {
  EXPECT_THROW(Database::Open(scratch_->url() + "?pool_size=0"), StoreError);
  auto db = Database::Open(scratch_->url() + "?pool_size=1");
  std::atomic<bool> second_got_one = false;
  std::thread second;
  {
    auto first = db->acquire();
    second = std::thread([&] {
      auto lease = db->acquire();
      second_got_one = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(second_got_one) << "the only connection is leased";
  }
  second.join();
  EXPECT_TRUE(second_got_one);

  {
    auto conn = db->acquire();
    EXPECT_THROW(conn->query("SELECT pg_terminate_backend(pg_backend_pid())"), StoreError);
  }
  EXPECT_EQ(db->acquire()->query("SELECT 1 + 1").rows.at(0).integer(0), 2) << "a new connection took its place";
}

TEST_F(PostgresTest, AStatementIsPreparedOncePerConnection) {
  auto db = Database::Open(scratch_->url() + "?pool_size=1");
  auto conn = db->acquire();
  const std::string statement = "SELECT $1 || 'x'";
  for (const char* value : {"a", "b", "c"}) {
    EXPECT_EQ(conn->query(statement, {std::string(value)}).rows.at(0).text(0), std::string(value) + "x");
  }
  EXPECT_EQ(conn->query("SELECT COUNT(*) FROM pg_prepared_statements WHERE statement = $1", {statement})
                .rows.at(0)
                .integer(0),
            1);
}

// PostgreSQL abandons a transaction at its first error; committing it anyway must not look like
// success.
TEST_F(PostgresTest, CommitAfterAFailedStatementIsAnError) {
  auto db = Database::Open(scratch_->url());
  auto conn = db->acquire();
  conn->query("CREATE TABLE t (id BIGINT PRIMARY KEY)");
  Transaction tx(*conn, Transaction::Mode::kWrite);
  conn->query("INSERT INTO t (id) VALUES (1)");
  EXPECT_THROW(conn->query("INSERT INTO t (id) VALUES (1)"), UniqueViolation);
  EXPECT_THROW(tx.commit(), StoreError);
  EXPECT_EQ(conn->query("SELECT COUNT(*) FROM t").rows.at(0).integer(0), 0);
}

// Two writers lock the same two rows in opposite orders: the server breaks the deadlock by failing
// one of them, and `Write` runs that one again, so both changes land.
TEST_F(PostgresTest, WriteRunsADeadlockedWorkAgain) {
  auto db = Database::Open(scratch_->url());
  db->acquire()->query("CREATE TABLE tallies (id TEXT PRIMARY KEY, hits BIGINT NOT NULL)");
  db->acquire()->query("INSERT INTO tallies (id, hits) VALUES ('a', 0), ('b', 0)");
  std::atomic<int> holding = 0, attempts = 0, failures = 0;
  const auto count = [&](const std::string& first, const std::string& second) {
    try {
      db->Write([&](Tx& tx) {
        const bool first_attempt = attempts++ < 2;
        tx.query("UPDATE tallies SET hits = hits + 1 WHERE id = $1", {first});
        if (first_attempt) {
          // Both hold their first row before either asks for its second.
          ++holding;
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (holding < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        tx.query("UPDATE tallies SET hits = hits + 1 WHERE id = $1", {second});
      });
    } catch (const StoreError&) {
      ++failures;
    }
  };
  std::thread one([&] { count("a", "b"); });
  std::thread two([&] { count("b", "a"); });
  one.join();
  two.join();
  EXPECT_EQ(failures, 0);
  EXPECT_GE(attempts, 3) << "one of them ran again";
  const auto rows = db->acquire()->query("SELECT hits FROM tallies ORDER BY id").rows;
  EXPECT_EQ(rows.at(0).integer(0), 2);
  EXPECT_EQ(rows.at(1).integer(0), 2);
}

}  // namespace
}  // namespace tendalia::store
