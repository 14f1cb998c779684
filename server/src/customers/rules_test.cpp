#include "customers/rules.h"

#include <gtest/gtest.h>

namespace tendalia::customers {
namespace {

// A search never turns into a pattern that matches more than what was typed, and an empty one
// asks for everybody.
TEST(CustomerRules, SearchPatterns) {
  const std::pair<const char*, const char*> cases[] = {
      {"Ana", "%ana%"}, {"  ANA  ", "%ana%"}, {"12.345", "%12.345%"}, {"50%", "%50%"}, {"a_b", "%ab%"}, {"", ""},
      {"   ", ""},      {"%_%", ""},          {"Ñuñoa", "%Ñuñoa%"},  // letters beyond ASCII are left as typed
  };
  for (const auto& [typed, pattern] : cases) EXPECT_EQ(SearchPattern(typed), pattern) << typed;
}

// A search that is a piece of a RUT finds it however the RUT is written; any other text, or one
// without digits, looks no further than the typed search.
TEST(CustomerRules, RutSearchPatterns) {
  const std::pair<const char*, const char*> cases[] = {
      {"12345678", "%12345678%"},
      {"12.345.678-K", "%12345678k%"},
      {" 345 678 ", "%345678%"},
      {"calle 5", ""},
      {"Ana", ""},
      {"k", ""},
      {"-", ""},
      {"", ""},
      {"5_%", ""},
  };
  for (const auto& [typed, pattern] : cases) EXPECT_EQ(RutSearchPattern(typed), pattern) << typed;
}

// Keys drop the body's leading zeros, so a RUT typed with them is looked for from the key's start.
TEST(CustomerRules, RutStartPatterns) {
  const std::pair<const char*, const char*> cases[] = {
      {"07.654.321-6", "76543216%"}, {"0076", "76%"}, {"7.654.321-6", ""}, {"000", ""}, {"Ana", ""}, {"", ""},
  };
  for (const auto& [typed, pattern] : cases) EXPECT_EQ(RutStartPattern(typed), pattern) << typed;
}

}  // namespace
}  // namespace tendalia::customers
