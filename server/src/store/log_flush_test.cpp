#include "store/log_flush.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "store/database.h"
#include "store/test_databases.h"

namespace tendalia::store {
namespace {

class LogFlushTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<testdb::ScratchDatabase>("sqlite");
    log_ = (scratch_->dir() / "t.db-wal").string();
    std::ofstream(log_) << "frames";
  }
  std::unique_ptr<testdb::ScratchDatabase> scratch_;
  std::string log_;
};

// A flush covers every commit made before it began; commits it covered never ask for another.
TEST_F(LogFlushTest, OneFlushServesEveryCommitBeforeIt) {
  LogFlush flush(log_);
  const uint64_t first = flush.Committed();
  flush.Committed();
  const uint64_t third = flush.Committed();
  EXPECT_EQ(flush.WaitDurable(third), nullptr);
  EXPECT_EQ(flush.WaitDurable(first), nullptr);
  EXPECT_EQ(flush.flushes(), 1u);
  EXPECT_EQ(flush.WaitDurable(flush.Committed()), nullptr);
  EXPECT_EQ(flush.flushes(), 2u);
}

TEST_F(LogFlushTest, ManyWaitersAllReturnOnceDurable) {
  LogFlush flush(log_);
  std::vector<std::thread> writers;
  std::atomic<int> failures = 0;
  for (int w = 0; w < 8; ++w) {
    writers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        if (flush.WaitDurable(flush.Committed())) ++failures;
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures, 0);
}

// A flush that cannot be made is the commits' failure, not a silent success; the next commits
// flush the log that is there again.
TEST_F(LogFlushTest, AFailedFlushIsReportedToTheCommitsItCovered) {
  std::filesystem::remove(log_);
  LogFlush flush(log_);
  const uint64_t lost = flush.Committed();
  const auto failed = flush.WaitDurable(lost);
  ASSERT_NE(failed, nullptr);
  EXPECT_THROW(std::rethrow_exception(failed), StoreError);

  std::ofstream(log_) << "frames";
  EXPECT_EQ(flush.WaitDurable(flush.Committed()), nullptr);
}

// The log removed and made again (every connection closed meanwhile): the new file is flushed.
TEST_F(LogFlushTest, ALogMadeAgainIsOpenedAgain) {
  LogFlush flush(log_);
  EXPECT_EQ(flush.WaitDurable(flush.Committed()), nullptr);
  std::filesystem::remove(log_);
  EXPECT_NE(flush.WaitDurable(flush.Committed()), nullptr);
  std::ofstream(log_) << "frames";
  EXPECT_EQ(flush.WaitDurable(flush.Committed()), nullptr);
}

}  // namespace
}  // namespace tendalia::store
