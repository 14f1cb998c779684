/*
 * Exercises ParseQuery directly, with no server or store: query parameters go in, and either a
 * Query or a thrown Error comes out. The tests share one small constant table, whose columns are
 * the only names a query may use. The first test pins the parsed form of well-formed input, the
 * second feeds malformed pairs one at a time, and the third throws random combinations at the
 * parser. The tests keep no other state in common, so they can run in any order.
 */
#include "api/rest.h"

#include <gtest/gtest.h>

#include <random>

#include "core/error.h"

namespace tendalia::rest {
namespace {

// Query holds Column pointers, not copies, so the table must outlive each parsed query; the
// function-local static does. Fields left out keep the defaults of Table, including business_id as
// the scope column, which is why that column is declared here.
const Table& Branches() {
  static const Table table{.name = "branches",
                           .columns = {{"id", ColumnType::kUuid},
                                       {"business_id", ColumnType::kUuid},
                                       {"name", ColumnType::kText},
                                       {"is_active", ColumnType::kBoolean},
                                       {"price", ColumnType::kCents}}};
  return table;
}

// Params is a multimap, so the parser meets the parameters sorted by key, not in the order
// written. Tests that index into filters depend on this.
Query Parse(std::initializer_list<std::pair<const std::string, std::string>> params) {
  return ParseQuery(Branches(), httplib::Params(params));
}

TEST(RestQuery, ParsesWhatTheClientSends) {
  const auto q = Parse({{"select", "id,name"},
                        {"business_id", "eq.7d3c1e0a-0000-4000-8000-000000000001"},
                        {"is_active", "eq.true"},
                        {"name", "in.(\"Casa, matriz\",Centro)"},
                        {"order", "name.desc.nullslast,id"},
                        {"limit", "1"}});
  // The size checks use ASSERT so that a wrong count ends the test before an index runs past the
  // end of the vector.
  ASSERT_EQ(q.select.size(), 2u);
  EXPECT_EQ(q.select[1]->name, "name");
  ASSERT_EQ(q.filters.size(), 3u);
  // The filter on name is third because business_id and is_active sort before it. Its quotes
  // protect the comma: the list splits into two values, not three, and the quotes themselves are
  // dropped.
  EXPECT_EQ(q.filters[2].values, (std::vector<std::string>{"Casa, matriz", "Centro"}));
  ASSERT_EQ(q.order.size(), 2u);
  EXPECT_FALSE(q.order[0].ascending);
  // nulls_first is optional, so this also fails when it is unset: nullslast must be stored as an
  // explicit false.
  EXPECT_EQ(q.order[0].nulls_first, false);
  EXPECT_TRUE(q.order[1].ascending);
  EXPECT_EQ(q.limit, 1);
  // Values keep dots and spaces after the operator: only the first dot separates.
  EXPECT_EQ(Parse({{"name", "eq.Pan amasado & café, 1.5 kg"}}).filters[0].values[0], "Pan amasado & café, 1.5 kg");
  // With no select parameter, all five columns are returned.
  EXPECT_EQ(Parse({}).select.size(), Branches().columns.size());
}

// Everything not in the registry or the operator list is refused before any SQL exists.
TEST(RestQuery, RefusesUnknownColumnsOperatorsAndValues) {
  // Each pair is sent alone, so a refusal can only come from that pair. For example, "x" has no
  // dot to end an operator, and "in.(a" never closes its list.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"select", "id,password"},
      {"select", "id;DROP TABLE branches"},
      {"select", "branches(*)"},
      {"nope", "eq.1"},
      {"name", "regex.x"},
      {"name", "x"},
      {"is_active", "eq.maybe"},
      {"price", "eq.12abc"},
      {"order", "name.sideways"},
      {"order", "name;--"},
      {"limit", "-1"},
      {"limit", "ten"},
      {"is_active", "is.somewhat"},
      {"name", "in.(a"},
  };
  for (const auto& [key, value] : bad) {
    EXPECT_THROW(ParseQuery(Branches(), httplib::Params{{key, value}}), Error) << key << "=" << value;
  }
}

// A property test over random query strings made of the filter language's own pieces and of
// hostile bytes: parsing either succeeds with known columns only or refuses with an Error;
// nothing else escapes and nothing crashes (the sanitizers watch). A fixed seed keeps it repeatable.
TEST(RestQuery, RandomQueriesAreParsedOrRefusedNeverCrash) {
  const std::vector<std::string> keys = {"select",    "order", "limit",       "offset", "id", "name",
                                         "is_active", "price", "business_id", "nope",   "",   "apikey"};
  // The NUL piece is built with a length because a plain literal would convert to an empty string.
  const std::vector<std::string> pieces = {"eq.",
                                           "neq.",
                                           "in.(",
                                           ")",
                                           ",",
                                           "\"",
                                           "\\",
                                           ".",
                                           "is.",
                                           "null",
                                           "true",
                                           "like.",
                                           "*",
                                           "asc",
                                           "desc",
                                           "nullsfirst",
                                           "name",
                                           "id",
                                           "price",
                                           "%00",
                                           std::string(1, '\0'),
                                           "\xff",
                                           "\xe2\x80\xae",
                                           "-1",
                                           "9e99",
                                           "1.5",
                                           " ",
                                           "(",
                                           "(((",
                                           "))",
                                           "ilike.",
                                           "gte.",
                                           std::string(300, 'a')};
  // The draws use modulo rather than a standard distribution, whose results may differ between
  // libraries; the engine's own sequence is fixed by the standard.
  std::mt19937 random(20261215);
  size_t accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    httplib::Params params;
    const int count = static_cast<int>(random() % 4);
    for (int i = 0; i < count; ++i) {
      std::string value;
      const int parts = static_cast<int>(random() % 6);
      for (int p = 0; p < parts; ++p) value += pieces[random() % pieces.size()];
      // Up to three parameters of up to five pieces each. A repeated key is kept as a second
      // entry, so duplicates such as two selects reach the parser too.
      params.emplace(keys[random() % keys.size()], value);
    }
    try {
      const Query q = ParseQuery(Branches(), params);
      for (const auto* c : q.select) EXPECT_NE(c, nullptr);
      // Only an in filter may have an empty value list; any other operator must carry at least one
      // value.
      for (const auto& f : q.filters) EXPECT_FALSE(f.values.empty() && f.op != "in");
      ++accepted;
    } catch (const Error&) {
    }
  }
  EXPECT_GT(accepted, 0u);  // the generator reaches valid queries too, not only refusals
}

}  // namespace
}  // namespace tendalia::rest
