// The migrations of the two engines build the same schema: the same tables and columns with
// corresponding types, the same NOT NULLs, keys, foreign keys and indexes, with the collations of
// their columns.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <set>

#include "store/migrate.h"
#include "store/test_databases.h"

namespace tendalia::store {
namespace {

using Schema = std::set<std::string>;

// Turns a declared SQLite type into the name information_schema gives its PostgreSQL counterpart:
// INTEGER and BIGINT both become "bigint", so a PostgreSQL column of plain integer shows up as a
// difference. A type outside the map passes through in lower case and matches only if PostgreSQL
// spells it the same way.
std::string CommonType(std::string declared) {
  std::transform(declared.begin(), declared.end(), declared.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::map<std::string, std::string> kSqlite = {
      {"integer", "bigint"},  {"bigint", "bigint"},         {"text", "text"},
      {"boolean", "boolean"}, {"real", "double precision"}, {"double precision", "double precision"},
      {"blob", "bytea"}};
  const auto it = kSqlite.find(declared);
  return it == kSqlite.end() ? declared : it->second;
}

// Brings both spellings of a delete action to one: PostgreSQL's catalog code "c" is found in the
// map, SQLite's "CASCADE" is not and is lowercased, and both give "cascade".
std::string OnDelete(std::string action) {
  static const std::map<std::string, std::string> kPostgres = {
      {"a", "no action"}, {"r", "restrict"}, {"c", "cascade"}, {"n", "set null"}, {"d", "set default"}};
  if (const auto it = kPostgres.find(action); it != kPostgres.end()) return it->second;
  std::transform(action.begin(), action.end(), action.begin(), [](unsigned char c) { return std::tolower(c); });
  return action;
}

// Both descriptions format their keys here because they are compared as text. `columns` comes
// already joined, in key order and without spaces: "business_id,name" gives "unique products
// (business_id,name)".
std::string Key(const std::string& table, const std::string& kind, const std::string& columns) {
  return kind + " " + table + " (" + columns + ")";
}

Schema DescribeSqlite(Connection& conn) {
  Schema schema;
  for (const auto& t :
       conn.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'").rows) {
    const std::string table = t.text(0);
    schema.insert("table " + table);
    std::vector<std::pair<int64_t, std::string>> primary;
    int position = 0;
    for (const auto& c :
         conn.query("SELECT name, type, \"notnull\", pk FROM pragma_table_info($1) ORDER BY cid", {table}).rows) {
      // SQLite lets a TEXT primary key hold NULL; nothing here ever writes one, and PostgreSQL
      // refuses it, so a key column counts as NOT NULL.
      const bool required = c.integer(2) != 0 || c.integer(3) > 0;
      // The position is part of the line, so the same columns in another order count as a
      // difference.
      schema.insert("column " + table + "." + std::to_string(position++) + " " + c.text(0) + " " +
                    CommonType(c.text(1)) + (required ? " not null" : ""));
      // pk is the column's place within the primary key, counted from 1, and 0 for a column
      // outside it. PRIMARY KEY (b, a) on columns a, b collects (2, a) and (1, b), which sort into
      // "b,a".
      if (c.integer(3) > 0) primary.emplace_back(c.integer(3), c.text(0));
    }
    std::sort(primary.begin(), primary.end());
    std::string pk;
    for (const auto& [_, name] : primary) pk += (pk.empty() ? "" : ",") + name;
    if (!pk.empty()) schema.insert(Key(table, "primary key", pk));

    for (const auto& i :
         conn.query("SELECT name, \"unique\", origin, partial FROM pragma_index_list($1)", {table}).rows) {
      std::string columns;
      // key = 1 leaves out the extra columns, such as the rowid, that SQLite appends to an index.
      for (const auto& c :
           conn.query("SELECT name, coll FROM pragma_index_xinfo($1) WHERE key = 1 ORDER BY seqno", {i.text(0)}).rows) {
        // An indexed expression has no column name. BINARY is SQLite's default collation and goes
        // unmentioned, as the default one does in kPostgresIndexes.
        columns += (columns.empty() ? "" : ",") + (c.is_null(0) ? std::string("(expression)") : c.text(0)) +
                   (c.text(1) == "BINARY" ? "" : " collate " + c.text(1));
      }
      // Origin "u" is an index made for a UNIQUE constraint, described without its generated name;
      // "c" comes from CREATE INDEX, whose name must match too. The primary key's own index is
      // passed over, since its columns were described above.
      if (i.text(2) == "u") schema.insert(Key(table, "unique", columns));
      if (i.text(2) == "c") {
        schema.insert("index " + i.text(0) + " " + Key(table, i.integer(1) ? "unique" : "plain", columns) +
                      (i.integer(3) ? " partial" : ""));
      }
    }

    std::map<int64_t, std::array<std::string, 4>> foreign;  // id -> from, table, to, on delete
    // A foreign key over several columns comes as one row per column with the same id. The column
    // lists grow in seq order, while the table and action simply repeat.
    for (const auto& f :
         conn.query("SELECT id, \"from\", \"table\", \"to\", on_delete FROM pragma_foreign_key_list($1) "
                    "ORDER BY id, seq",
                    {table})
             .rows) {
      auto& key = foreign[f.integer(0)];
      key[0] += (key[0].empty() ? "" : ",") + f.text(1);
      key[1] = f.text(2);
      key[2] += (key[2].empty() ? "" : ",") + f.text(3);
      key[3] = OnDelete(f.text(4));
    }
    for (const auto& [_, f] : foreign) {
      schema.insert(Key(table, "foreign key", f[0]) + " -> " + f[1] + " (" + f[2] + ") on delete " + f[3]);
    }
  }
  return schema;
}

constexpr const char* kPostgresColumns =
    "SELECT CAST(column_name AS TEXT), CAST(data_type AS TEXT), is_nullable = 'NO' FROM information_schema.columns "
    "WHERE table_schema = 'public' AND table_name = $1 ORDER BY ordinal_position";
// conkey and confkey hold column numbers in key order; the ordinality carries that order into
// string_agg. The join to the referenced table is a LEFT JOIN because primary and unique keys have
// none. Check constraints are not selected, so the test does not compare them.
constexpr const char* kPostgresConstraints =
    "SELECT CAST(c.contype AS TEXT), "
    "(SELECT string_agg(CAST(a.attname AS TEXT), ',' ORDER BY k.n) FROM unnest(c.conkey) WITH ORDINALITY AS k(num, n) "
    "JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = k.num), CAST(f.relname AS TEXT), "
    "(SELECT string_agg(CAST(a.attname AS TEXT), ',' ORDER BY k.n) FROM unnest(c.confkey) WITH ORDINALITY AS k(num, n) "
    "JOIN pg_attribute a ON a.attrelid = c.confrelid AND a.attnum = k.num), CAST(c.confdeltype AS TEXT) "
    "FROM pg_constraint c JOIN pg_class t ON t.oid = c.conrelid LEFT JOIN pg_class f ON f.oid = c.confrelid "
    "WHERE t.relname = $1 AND t.relnamespace = CAST('public' AS regnamespace) AND c.contype IN ('p', 'u', 'f')";
// Indexes that back a primary key or unique constraint are left out, as kPostgresConstraints
// already reports those. An expression has column number 0 in indkey, finds no attribute and
// becomes "(expression)". A partial index is reduced to a flag: its condition is not compared.
constexpr const char* kPostgresIndexes =
    "SELECT CAST(i.relname AS TEXT), x.indisunique, x.indpred IS NOT NULL, "
    "(SELECT string_agg(COALESCE(CAST(a.attname AS TEXT), '(expression)') || "
    "COALESCE(' collate ' || CAST(o.collname AS TEXT), ''), ',' ORDER BY k.n) "
    "FROM unnest(CAST(x.indkey AS int2[]), CAST(x.indcollation AS oid[])) WITH ORDINALITY AS k(num, coll, n) "
    "LEFT JOIN pg_attribute a ON a.attrelid = x.indrelid AND a.attnum = k.num "
    "LEFT JOIN pg_collation o ON o.oid = k.coll AND o.collname <> 'default') "
    "FROM pg_index x JOIN pg_class i ON i.oid = x.indexrelid JOIN pg_class t ON t.oid = x.indrelid "
    "WHERE t.relname = $1 AND t.relnamespace = CAST('public' AS regnamespace) AND NOT EXISTS "
    "(SELECT 1 FROM pg_constraint c WHERE c.conindid = x.indexrelid AND c.contype IN ('p', 'u'))";

Schema DescribePostgres(Connection& conn) {
  Schema schema;
  for (const auto& t : conn.query("SELECT CAST(table_name AS TEXT) FROM information_schema.tables "
                                  "WHERE table_schema = 'public' AND table_type = 'BASE TABLE'")
                           .rows) {
    const std::string table = t.text(0);
    schema.insert("table " + table);
    // Counted here rather than taken from ordinal_position, which starts at 1 and keeps gaps where
    // columns were dropped.
    int position = 0;
    for (const auto& c : conn.query(kPostgresColumns, {table}).rows) {
      schema.insert("column " + table + "." + std::to_string(position++) + " " + c.text(0) + " " + c.text(1) +
                    (c.boolean(2) ? " not null" : ""));
    }
    for (const auto& c : conn.query(kPostgresConstraints, {table}).rows) {
      const std::string kind = c.text(0);
      if (kind == "p") schema.insert(Key(table, "primary key", c.text(1)));
      if (kind == "u") schema.insert(Key(table, "unique", c.text(1)));
      if (kind == "f") {
        schema.insert(Key(table, "foreign key", c.text(1)) + " -> " + c.text(2) + " (" + c.text(3) + ") on delete " +
                      OnDelete(c.text(4)));
      }
    }
    for (const auto& i : conn.query(kPostgresIndexes, {table}).rows) {
      schema.insert("index " + i.text(0) + " " + Key(table, i.boolean(1) ? "unique" : "plain", i.text(3)) +
                    (i.boolean(2) ? " partial" : ""));
    }
  }
  return schema;
}

// Lists the lines of `from` that `in` lacks, one per row, and is empty when there are none. It
// looks one way only, so the test calls it in both directions; a failure then prints the differing
// lines themselves.
std::string Missing(const Schema& from, const Schema& in) {
  std::string out;
  for (const auto& line : from) {
    if (!in.count(line)) out += "  " + line + "\n";
  }
  return out;
}

TEST(Schema, BothEnginesMigrateToTheSameSchema) {
  if (!testdb::PostgresCluster()) GTEST_SKIP() << "TENDALIA_TEST_PG_URL is not set";
  // Fatal, unlike the checks in the loop: the loop indexes both lists by the length of SQLite's.
  ASSERT_EQ(BuiltInMigrations("sqlite").size(), BuiltInMigrations("postgresql").size());
  for (size_t i = 0; i < BuiltInMigrations("sqlite").size(); ++i) {
    EXPECT_STREQ(BuiltInMigrations("sqlite")[i].name, BuiltInMigrations("postgresql")[i].name);
    EXPECT_EQ(BuiltInMigrations("sqlite")[i].version, BuiltInMigrations("postgresql")[i].version);
  }

  // Declared before the databases opened on them, so they are destroyed after those.
  testdb::ScratchDatabase sqlite_scratch("sqlite"), postgres_scratch("postgresql");
  auto sqlite = Database::Open(sqlite_scratch.url());
  auto postgres = Database::Open(postgres_scratch.url());
  Migrate(*sqlite);
  Migrate(*postgres);
  // The temporary lease lasts until the end of the statement, so the connection stays borrowed
  // while it is being described.
  const Schema a = DescribeSqlite(*sqlite->acquire());
  const Schema b = DescribePostgres(*postgres->acquire());
  // Two empty descriptions would also be equal; this and the two named indexes below prove that
  // tables, index columns and collations were really read.
  EXPECT_GT(a.size(), 100u) << "the description reads the whole schema";
  EXPECT_TRUE(a.count("index categories_business_name unique categories (business_id,name collate es_ci_ai)"));
  EXPECT_TRUE(a.count("index products_business_name plain products (business_id,name collate es_sort)"));
  EXPECT_EQ(Missing(a, b), "") << "in SQLite only";
  EXPECT_EQ(Missing(b, a), "") << "in PostgreSQL only";
}

}  // namespace
}  // namespace tendalia::store
