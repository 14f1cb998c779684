/*
 * Checks that ordered ids rise with the clock, don't repeat, and carry the version, variant and
 * time in their places.
 */
#include "core/ids.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

namespace tendalia {
namespace {

TEST(Ids, OrderedUuidsFollowTheClockAndStayUnique) {
  std::set<std::string> seen;
  std::string earlier = NewOrderedUuid();
  for (int round = 0; round < 3; ++round) {
    // Two milliseconds apart, the time parts differ, so the comparison never falls to the random
    // bits.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::string later = NewOrderedUuid();
    EXPECT_LT(earlier, later);
    earlier = later;
  }
  // Made in a tight loop, many ids may share a microsecond, which leaves uniqueness to the random
  // bits.
  for (int i = 0; i < 10000; ++i) {
    const std::string id = NewOrderedUuid();
    ASSERT_TRUE(IsUuid(id)) << id;
    ASSERT_EQ(id[14], '7') << id;                                    // version
    ASSERT_NE(std::string("89ab").find(id[19]), std::string::npos);  // variant
    ASSERT_TRUE(seen.insert(id).second) << id;
  }
  // The first 48 bits are the time in milliseconds.
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const std::string id = NewOrderedUuid();
  // Twelve hex digits hold the 48 bits; position 8 is skipped because it is a dash.
  const long long stamped = std::stoll(id.substr(0, 8) + id.substr(9, 4), nullptr, 16);
  EXPECT_NEAR(static_cast<double>(stamped), static_cast<double>(now), 1000.0);
}

}  // namespace
}  // namespace tendalia
