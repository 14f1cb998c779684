#include "store/rate_limit.h"

#include <gtest/gtest.h>

#include "store/test_databases.h"

namespace tendalia::store {
namespace {

class RateLimitTest : public testdb::MigratedDatabaseTest {};

// A window tells when it ends; counters whose window began over the longest window ago are
// cleared away, every other one stays, whatever its key.
TEST_P(RateLimitTest, WindowsEndAndExpiredCountersArePruned) {
  const int64_t now = 2'000'000;
  db_->Write([&](Tx& tx) {
    CountHit(tx, "old", 60, now - kLongestWindowSeconds - 1);
    CountHit(tx, "edge", 60, now - kLongestWindowSeconds);
    CountHit(tx, "open", 900, now - 100);
    CountHit(tx, "open", 900, now);
    EXPECT_EQ(WindowEnds(tx, "open", 900, now), now + 800);
    EXPECT_EQ(WindowEnds(tx, "old", 60, now), now);
    PruneHits(tx, now);
    const auto left = tx.query("SELECT key, hits FROM rate_limits ORDER BY key");
    ASSERT_EQ(left.rows.size(), 2u);
    EXPECT_EQ(left.rows[0].text("key"), "edge");
    EXPECT_EQ(left.rows[1].text("key"), "open");
    EXPECT_EQ(left.rows[1].integer("hits"), 2);
  });
}

// Whoever counts, the first hit of a window clears away the long-expired counters (a storefront's
// senders as much as sign-in failures), and only those.
TEST_P(RateLimitTest, StartingAWindowPrunesTheExpiredOnes) {
  const int64_t now = 3'000'000;
  db_->Write([&](Tx& tx) {
    CountHit(tx, "public-order:from:old", 3600, now - kLongestWindowSeconds - 10);
    CountHit(tx, "public-order:from:recent", 3600, now - 60);
    EXPECT_EQ(CountHit(tx, "public-order:from:recent", 3600, now), 2) << "a hit inside its window prunes nothing";
    EXPECT_EQ(tx.query("SELECT COUNT(*) FROM rate_limits").rows.at(0).integer(0), 2);
    EXPECT_EQ(CountHit(tx, "public-order:from:new", 3600, now), 1);
    const auto left = tx.query("SELECT key FROM rate_limits ORDER BY key");
    ASSERT_EQ(left.rows.size(), 2u);
    EXPECT_EQ(left.rows[0].text("key"), "public-order:from:new");
    EXPECT_EQ(left.rows[1].text("key"), "public-order:from:recent");
  });
}

INSTANTIATE_TEST_SUITE_P(Engines, RateLimitTest, ::testing::ValuesIn(testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

}  // namespace
}  // namespace tendalia::store
