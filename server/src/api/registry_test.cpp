/*
 * Registers the same name twice in the procedure, table, function and bucket registries and
 * expects std::logic_error on the second try. Each block also adds a second, different name, so a
 * registry that refuses everything after its first entry would fail. Where the two claims differ
 * in a field, that field then tells which of them was kept.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "api/functions.h"
#include "api/rest.h"
#include "api/rpc.h"
#include "api/storage.h"

namespace tendalia {
namespace {

// Two areas claiming one name is a start-up failure in every registry, and the first claim stays
// what the name answers.
TEST(Registries, RefuseADuplicateNameAndKeepTheFirst) {
  rpc::Registry procedures;
  const auto first = [](Context&, const rpc::Args&) { return rpc::Reply::Scalar(1); };
  const auto second = [](Context&, const rpc::Args&) { return rpc::Reply::Scalar(2); };
  procedures.Add({"list_things", {}, first});
  procedures.Add({"list_other_things", {}, second});
  // The second claim declares an argument and the first none, so an empty argument list proves the
  // first is still there.
  EXPECT_THROW(procedures.Add({"list_things", {{"x", rpc::Type::kText}}, second}), std::logic_error);
  ASSERT_NE(procedures.Find("list_things"), nullptr);
  EXPECT_TRUE(procedures.Find("list_things")->args.empty());

  rest::Registry tables;
  tables.Add({.name = "things", .columns = {{"id", rest::ColumnType::kUuid}}, .read_code = "a.read"});
  tables.Add({.name = "other_things", .columns = {{"id", rest::ColumnType::kUuid}}});
  // Same name, other read code: the lookup below must still give a.read.
  EXPECT_THROW(tables.Add({.name = "things", .columns = {{"id", rest::ColumnType::kUuid}}, .read_code = "b.read"}),
               std::logic_error);
  ASSERT_NE(tables.Find("things"), nullptr);
  EXPECT_EQ(tables.Find("things")->read_code, "a.read");

  functions::Registry functions;
  functions.Add("make-thing", [](Context&, const nlohmann::json&) { return nlohmann::json(1); });
  functions.Add("make-other-thing", [](Context&, const nlohmann::json&) { return nlohmann::json(2); });
  EXPECT_THROW(functions.Add("make-thing", [](Context&, const nlohmann::json&) { return nlohmann::json(3); }),
               std::logic_error);
  // The stored function has no field to compare by, so presence alone is checked.
  ASSERT_NE(functions.Find("make-thing"), nullptr);

  storage::Registry buckets;
  buckets.Add({.name = "pictures", .content_types = {"image/png"}, .max_bytes = 10, .authorize = {}});
  buckets.Add({.name = "documents", .content_types = {"application/pdf"}, .max_bytes = 20, .authorize = {}});
  EXPECT_THROW(buckets.Add({.name = "pictures", .content_types = {}, .max_bytes = 99, .authorize = {}}),
               std::logic_error);
  ASSERT_NE(buckets.Find("pictures"), nullptr);
  EXPECT_EQ(buckets.Find("pictures")->max_bytes, 10u);
}

}  // namespace
}  // namespace tendalia
