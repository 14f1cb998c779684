#include "core/json_writer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tendalia {
namespace {

// What the writer produces must parse back to the same values with a real JSON parser.
TEST(JsonWriter, WritesValidJsonThatRoundTrips) {
  JsonWriter w;
  w.BeginArray();
  w.BeginObject().Key("name").String("Pan \"amasado\"\n\\ café \x01").Key("price").Scaled(123450, 2);
  w.Key("qty").Scaled(-2500, 3).Key("zero").Scaled(-5, 3).Key("whole").Scaled(300, 2);
  w.Key("n").Integer(-42).Key("x").Number(0.1).Key("ok").Bool(true).Key("none").Null();
  w.Key("list").BeginArray().Integer(1).Integer(2).EndArray().EndObject();
  w.BeginObject().EndObject();
  w.EndArray();
  const auto parsed = nlohmann::json::parse(w.text());
  ASSERT_EQ(parsed.size(), 2u);
  const auto& o = parsed[0];
  EXPECT_EQ(o["name"], "Pan \"amasado\"\n\\ café \x01");
  EXPECT_EQ(o["price"], 1234.5);
  EXPECT_EQ(o["qty"], -2.5);
  EXPECT_EQ(o["zero"], -0.005);
  EXPECT_EQ(o["whole"], 3);
  EXPECT_EQ(o["n"], -42);
  EXPECT_EQ(o["x"], 0.1);
  EXPECT_EQ(o["ok"], true);
  EXPECT_TRUE(o["none"].is_null());
  EXPECT_EQ(o["list"], nlohmann::json({1, 2}));
  EXPECT_TRUE(parsed[1].empty());
}

}  // namespace
}  // namespace tendalia
