#include "store/collation.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "store/migrate.h"
#include "store/test_databases.h"

namespace tendalia::store {
namespace {

// Spanish order as a Chilean reader expects it, every word after the one before. Byte order would
// put capitals first and "Árbol", "ñandú" after "zapallo".
const std::vector<std::string> kSpanishOrder = {
    "abeja",   "agua",     "Agua",      "AGUA",      "águila",  "Árbol", "arroz",  // case and accents after the letters
    "cebolla", "choclo",   "coco",                              // ch is c then h, not a letter of its own
    "nube",    "Núñez",    "ñandú",     "Ñandú",     "ñoquis",  // ñ between n and o
    "oca",     "pingüino", "pinguinos", "Zanahoria", "zapallo",
};

struct Pair {
  const char* a;
  const char* b;
  bool same;
};

// es_ci_ai: sameness of names, blind to case and accents only.
const Pair kMatchPairs[] = {
    {"Lácteos", "LÁCTEOS", true},
    {"lacteos", "Lácteos", true},
    {"PINGUINO", "pingüino", true},
    {"Café", "cafe", true},
    {"Café", "cafe\xcc\x81", true},  // e + combining acute: the same text typed another
                                     // way
    {"año", "ano", false},           // ñ is a letter, not an accented n
    {"Ñandú", "nandu", false},
    {"Lácteos", "Lácteo", false},
    {"pan", "pan ", false},
};

// es_sort: an order, so only identical text is the same.
const Pair kSortPairs[] = {
    {"agua", "agua", true},
    {"agua", "Agua", false},
    {"Café", "cafe\xcc\x81", false},  // ICU holds them equal; their bytes break the tie
};

class CollationTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!testdb::Available(GetParam())) GTEST_SKIP() << "TENDALIA_TEST_PG_URL is not set";
    scratch_ = std::make_unique<testdb::ScratchDatabase>(GetParam());
    db_ = Database::Open(scratch_->url());
  }
  bool Same(const Pair& p, std::string_view collation) {
    const std::string sql =
        "SELECT CASE WHEN CAST($1 AS TEXT) = CAST($2 AS TEXT) COLLATE " + std::string(collation) + " THEN 1 ELSE 0 END";
    return db_->acquire()->query(sql, {std::string(p.a), std::string(p.b)}).rows[0].integer(0) == 1;
  }
  void AddBusiness(const std::string& id) {
    db_->acquire()->query(
        "INSERT INTO businesses (id, trade_name, legal_name, public_store_slug, created_at, updated_at) "
        "VALUES ($1, $1, $1, $1, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
        {id});
  }
  void AddCategory(const std::string& id, const std::string& business, const std::string& name,
                   const std::string& created_at = "2026-01-01T00:00:00Z") {
    db_->acquire()->query("INSERT INTO categories (id, business_id, name, created_at) VALUES ($1, $2, $3, $4)",
                          {id, business, name, created_at});
  }
  std::unique_ptr<testdb::ScratchDatabase> scratch_;
  std::unique_ptr<Database> db_;
};

TEST_P(CollationTest, SortsWordsInSpanishOrder) {
  Migrate(*db_);
  auto conn = db_->acquire();
  conn->query("CREATE TABLE words (w TEXT NOT NULL)");
  std::vector<std::string> shuffled = kSpanishOrder;
  std::reverse(shuffled.begin(), shuffled.end());
  std::rotate(shuffled.begin(), shuffled.begin() + 7, shuffled.end());
  for (const auto& w : shuffled) conn->query("INSERT INTO words (w) VALUES ($1)", {w});
  std::vector<std::string> sorted;
  for (const auto& r : conn->query("SELECT w FROM words ORDER BY w COLLATE es_sort").rows) sorted.push_back(r.text(0));
  EXPECT_EQ(sorted, kSpanishOrder);
}

TEST_P(CollationTest, TellsNamesApartByLettersOnly) {
  Migrate(*db_);
  for (const auto& p : kMatchPairs) EXPECT_EQ(Same(p, kMatchCollation), p.same) << p.a << " / " << p.b;
  for (const auto& p : kSortPairs) EXPECT_EQ(Same(p, kSortCollation), p.same) << p.a << " / " << p.b;
}

// es_fold, what searches compare: the same text on both engines and in the server's own code.
TEST_P(CollationTest, FoldsForSearchAlikeOnBothEngines) {
  Migrate(*db_);
  const std::pair<const char*, const char*> cases[] = {
      {"Álvarez", "alvarez"},
      {"ÑUÑOA", "ñuñoa"},
      {"Peñalolén", "peñalolen"},
      {"PINGÜINO", "pinguino"},
      {"cafe\xcc\x81", "cafe"},
      {"n\xcc\x83u", "ñu"},
      {"Ça va", "ca va"},
      {"%Ñu%", "%ñu%"},
      {"", ""},
      {"12.345.678-K", "12.345.678-k"},
      {"Crème brûlée", "creme brulee"},
  };
  auto conn = db_->acquire();
  for (const auto& [text, folded] : cases) {
    EXPECT_EQ(FoldForMatch(text), folded) << text;
    EXPECT_EQ(conn->query("SELECT es_fold(CAST($1 AS TEXT))", {std::string(text)}).rows.at(0).text(0), folded) << text;
  }
}

// A name differing only in case or accents is the same category, in one business only.
TEST_P(CollationTest, CategoryNamesRepeatInNoCaseOrAccent) {
  Migrate(*db_);
  AddBusiness("b1");
  AddBusiness("b2");
  AddCategory("c1", "b1", "Lácteos");
  EXPECT_THROW(AddCategory("c2", "b1", "LÁCTEOS"), UniqueViolation);
  EXPECT_THROW(AddCategory("c3", "b1", "lacteos"), UniqueViolation);
  EXPECT_NO_THROW(AddCategory("c4", "b2", "LÁCTEOS"));
  EXPECT_NO_THROW(AddCategory("c5", "b1", "Lácteo"));
  EXPECT_NO_THROW(AddCategory("c6", "b1", "Año"));
  EXPECT_NO_THROW(AddCategory("c7", "b1", "Ano"));

  auto conn = db_->acquire();
  conn->query("INSERT INTO branches (id, business_id, name, created_at) VALUES ('r1', 'b1', 'Peñalolén', 'x')");
  EXPECT_THROW(
      conn->query("INSERT INTO branches (id, business_id, name, created_at) VALUES ('r2', 'b1', 'PEÑALOLEN', 'x')"),
      UniqueViolation);
}

// Names that were distinct before the collations and are the same now: the oldest keeps its name,
// later ones get their id appended, and nothing is deleted.
TEST_P(CollationTest, UpgradeRenamesNamesThatNowRepeat) {
  std::vector<Migration> before;
  for (const auto& m : BuiltInMigrations(GetParam())) {
    if (m.version < 7) before.push_back(m);
  }
  Migrate(*db_, before);
  AddBusiness("b1");
  AddBusiness("b2");
  AddCategory("c2", "b1", "Lacteos", "2026-01-02T00:00:00Z");
  AddCategory("c1", "b1", "Lácteos", "2026-01-01T00:00:00Z");
  AddCategory("c3", "b1", "Lácteós", "2026-01-02T00:00:00Z");
  AddCategory("c4", "b2", "Lacteos", "2026-01-03T00:00:00Z");
  AddCategory("c5", "b1", "Quesos", "2026-01-01T00:00:00Z");
  Migrate(*db_);

  std::vector<std::string> names;
  for (const auto& r : db_->acquire()->query("SELECT name FROM categories ORDER BY id").rows)
    names.push_back(r.text(0));
  const std::vector<std::string> expected = {"Lácteos", "Lacteos (c2)", "Lácteós (c3)", "Lacteos", "Quesos"};
  EXPECT_EQ(names, expected);
}

INSTANTIATE_TEST_SUITE_P(Engines, CollationTest, ::testing::ValuesIn(testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

// An index built under other rules (reversed bytes stand in for an older ICU) is rebuilt when the
// server opens the file: searches through it find every row again.
TEST(SqliteCollation, IndexesBuiltUnderOtherRulesAreRebuilt) {
  testdb::ScratchDatabase scratch("sqlite");
  const std::string path = (scratch.dir() / "t.db").string();
  const std::vector<std::string> words = {"abeja", "Árbol", "cebolla", "choclo", "Lácteos",
                                          "nube",  "ñandú", "oca",     "zapallo"};
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    const auto reversed = [](void*, int a_size, const void* a, int b_size, const void* b) {
      const int head = std::memcmp(a, b, static_cast<size_t>(std::min(a_size, b_size)));
      return head != 0 ? -head : b_size - a_size;
    };
    ASSERT_EQ(sqlite3_create_collation(raw, "es_ci_ai", SQLITE_UTF8, nullptr, reversed), SQLITE_OK);
    std::string script = "CREATE TABLE t (w TEXT NOT NULL); CREATE INDEX t_w ON t(w COLLATE es_ci_ai);";
    for (const auto& w : words) script += "INSERT INTO t VALUES ('" + w + "');";
    script += "PRAGMA user_version = 1;";
    ASSERT_EQ(sqlite3_exec(raw, script.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
  }
  auto db = Database::Open(scratch.url());
  auto conn = db->acquire();
  for (const auto& w : words) {
    EXPECT_EQ(conn->query("SELECT COUNT(*) FROM t WHERE w = $1 COLLATE es_ci_ai", {w}).rows[0].integer(0), 1) << w;
  }
  EXPECT_EQ(conn->query("PRAGMA user_version").rows[0].integer(0), CollationVersion());
  EXPECT_EQ(conn->query("PRAGMA integrity_check").rows[0].text(0), "ok");
}

// The collator alone: a total order that agrees with itself both ways round.
TEST(Collator, AnswersAreAntisymmetric) {
  const Collator sort(Strength::kSort), match(Strength::kMatch);
  for (size_t i = 0; i + 1 < kSpanishOrder.size(); ++i) {
    EXPECT_LT(sort.Compare(kSpanishOrder[i], kSpanishOrder[i + 1]), 0) << kSpanishOrder[i];
    EXPECT_GT(sort.Compare(kSpanishOrder[i + 1], kSpanishOrder[i]), 0) << kSpanishOrder[i];
    EXPECT_EQ(sort.Compare(kSpanishOrder[i], kSpanishOrder[i]), 0);
  }
  EXPECT_EQ(match.Compare("agua", "ÁGUA"), 0);
  EXPECT_EQ(match.Compare("", ""), 0);
  EXPECT_LT(sort.Compare("", "a"), 0);
}

}  // namespace
}  // namespace tendalia::store
