#include "core/json_input.h"

#include <gtest/gtest.h>

#include <random>

namespace tendalia {
namespace {

int DepthOf(const nlohmann::json& value) {
  // Iterative, like the code it checks: a recursive walk would itself be the fault.
  int deepest = 0;
  std::vector<std::pair<const nlohmann::json*, int>> stack = {{&value, 0}};
  while (!stack.empty()) {
    const auto [v, depth] = stack.back();
    stack.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& child : *v) stack.emplace_back(&child, depth + 1);
  }
  return deepest;
}

TEST(JsonInput, DepthIsBoundedBeforeParsing) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(ParseJsonInput(nested(kMaxJsonDepth)));
  EXPECT_FALSE(ParseJsonInput(nested(kMaxJsonDepth + 1)));
  EXPECT_FALSE(ParseJsonInput(nested(200000)));  // would overflow the stack if it were built
  // Brackets inside strings, escaped quotes included, do not count.
  EXPECT_TRUE(ParseJsonInput(R"({"a":")" + std::string(1000, '[') + R"(\"[[["})"));
  EXPECT_FALSE(ParseJsonInput(R"({"a":1)"));
  EXPECT_FALSE(ParseJsonInput("\"unterminated"));
}

// A property test: random mutations of real request bodies either parse into a value no deeper
// than the limit or are refused; nothing throws and nothing crashes (the sanitizers watch).
TEST(JsonInput, RandomBodiesParseWithinTheLimitOrAreRefused) {
  const std::vector<std::string> seeds = {
      R"({"target_business_id":"7d3c1e0a-0000-4000-8000-000000000001","target_items":[{"product_id":"x","quantity":1.5}],"target_payments":[{"method":"cash","amount":1000,"tendered":2000}]})",
      R"([{"business_id":"b","name":"Lácteos","description":null,"is_active":true}])",
      R"({"email":"a@b.cl","password":"contraseña","gotrue_meta_security":{}})"};
  const std::string alphabet = "[]{}\",:\\0123456789.eE+-truefalsn \t\n\xc3\xb1\xff";
  std::mt19937 random(20261215);
  size_t parsed = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[random() % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = random() % text.size();
      switch (random() % 4) {
        case 0:
          text[at] = alphabet[random() % alphabet.size()];
          break;
        case 1:
          text.insert(at, std::string(random() % 64, random() % 2 ? '[' : '{'));
          break;
        case 2:
          text.erase(at, 1 + random() % 4);
          break;
        default:
          text.insert(at, 1, alphabet[random() % alphabet.size()]);
      }
    }
    const auto value = ParseJsonInput(text);
    if (!value) continue;
    ++parsed;
    EXPECT_LE(DepthOf(*value), kMaxJsonDepth) << text;
  }
  EXPECT_GT(parsed, 0u);
}

}  // namespace
}  // namespace tendalia
