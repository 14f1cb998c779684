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

// One RUT, one key, however it was typed: leading zeros of the body, points, hyphen and case.
TEST(Rut, KeyIgnoresHowItWasWritten) {
  const std::pair<const char*, const char*> cases[] = {
      {"07.654.321-6", "76543216"},
      {"7.654.321-6", "76543216"},
      {"076543216", "76543216"},
      {"12.345.678-5", "123456785"},
      {"10.000.013-k", "10000013K"},
      {"00.000.000-0", "0"},
      {"5", "5"},
      {"", ""},
  };
  for (const auto& [typed, key] : cases) EXPECT_EQ(RutKey(typed), key) << typed;
}

}  // namespace
}  // namespace tendalia::customers
