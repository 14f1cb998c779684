#include "mail/rules.h"

#include <gtest/gtest.h>

namespace tendalia::mail {
namespace {

// Waits double from half a minute, stop growing at an hour, and end after the tenth failure.
TEST(MailRules, RetriesBackOffAndGiveUp) {
  using std::chrono::seconds;
  const std::pair<int64_t, std::optional<seconds>> cases[] = {
      {0, seconds(30)},   {1, seconds(30)},   {2, seconds(60)},   {3, seconds(120)},  {7, seconds(1920)},
      {8, seconds(3600)}, {9, seconds(3600)}, {10, std::nullopt}, {11, std::nullopt},
  };
  for (const auto& [attempts, expected] : cases) EXPECT_EQ(RetryDelay(attempts), expected) << attempts;
}

}  // namespace
}  // namespace tendalia::mail
