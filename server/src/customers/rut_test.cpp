#include "customers/rut.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace tendalia::customers {
namespace {

// The interface implements the same rule; both read this table of cases.
TEST(Rut, AgreesWithSharedVectors) {
  std::ifstream in(std::string(TENDALIA_SOURCE_DIR) + "/testdata/vectors/rut.json");
  ASSERT_TRUE(in) << "missing testdata/vectors/rut.json";
  const auto vectors = nlohmann::json::parse(in);
  ASSERT_FALSE(vectors["cases"].empty());
  for (const auto& c : vectors["cases"]) {
    const auto input = c["input"].get<std::string>();
    SCOPED_TRACE(input);
    EXPECT_EQ(CleanRut(input), c["clean"].get<std::string>());
    EXPECT_EQ(IsValidRut(input), c["valid"].get<bool>());
    EXPECT_EQ(FormatRut(input), c["formatted"].get<std::string>());
  }
}

}  // namespace
}  // namespace tendalia::customers
