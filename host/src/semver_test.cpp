/*
 * Checks ordering, equality and refusal of malformed text, with v() turning literals into versions
 * for the comparisons.
 */
#include "semver.h"

#include <gtest/gtest.h>

namespace tendalia::host {
namespace {

// A text that fails to parse is recorded as a failure and continues as 0.0.0, so the test goes on
// without reading an empty optional.
Version v(std::string_view text) {
  const auto version = parse_version(text);
  EXPECT_TRUE(version.has_value()) << text;
  return version.value_or(Version{});
}

TEST(Semver, OrdersByPrecedence) {
  // Each one is lower than the next.
  const std::vector<std::string> ascending{
      "0.2.4",       "0.2.5",         "0.2.6-rc.1",
      "0.2.6",       "0.2.10",        "0.10.0",
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
      "1.0.0-rc.1",  "1.0.0",         "1.0.1",
      "1.1.0",       "2.0.0",         "18446744073709551615.0.0",
  };
  // Each neighbouring pair is compared both ways, so a comparison that favours one side is caught.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_LT(v(ascending[i]), v(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(v(ascending[i + 1]), v(ascending[i])) << ascending[i + 1] << " > " << ascending[i];
  }
}

TEST(Semver, EqualVersionsIgnoreBuildMetadataAndALeadingV) {
  EXPECT_EQ(v("0.2.5"), v("0.2.5"));
  EXPECT_EQ(v("0.2.5+build.7"), v("0.2.5"));
  EXPECT_EQ(v("v0.2.5"), v("0.2.5"));
  EXPECT_FALSE(v("0.2.5") > v("0.2.5"));
}

// In 1.2.-3 the dash starts a pre-release and leaves an empty patch number; the twenty nines
// overflow 64 bits.
TEST(Semver, RejectsWhatIsNotASemanticVersion) {
  for (const char* text :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.-3", "1.2.3-", "1.2.3-01", "a.b.c", "1.2.3 ", " 1.2.3",
        "1..3", "1.2.3+", "1.2.3-alpha..1", "1.2.3-al_pha", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_version(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace tendalia::host
