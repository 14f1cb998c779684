#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>

namespace tendalia::store {

// Makes the commits of an SQLite file durable by flushing its write-ahead log, shared by every
// commit that waits at the same time. The writer commits without waiting for the disk (SQLite's
// NORMAL), takes a ticket, hands the write turn on and only then waits here: the next group of
// writes runs while the disk confirms the previous one, and no request is answered before its
// commit is on disk, as with FULL. One flush covers every commit made before it began.
class LogFlush {
 public:
  explicit LogFlush(std::string log_path) : log_path_(std::move(log_path)) {}
  LogFlush(const LogFlush&) = delete;
  LogFlush& operator=(const LogFlush&) = delete;
  ~LogFlush();

  // Called by the writer right after each commit, in commit order.
  uint64_t Committed();
  // Returns once every commit up to `ticket` is on disk; answers the error if a flush covering it
  // failed (what the commit wrote may not survive a power cut).
  std::exception_ptr WaitDurable(uint64_t ticket);
  // How many times the disk was asked to flush the log.
  uint64_t flushes() const;

 private:
  std::exception_ptr Flush();

  const std::string log_path_;
  int fd_ = -1;  // used only by the thread flushing
  mutable std::mutex mutex_;
  std::condition_variable flushed_;
  uint64_t committed_ = 0;
  uint64_t durable_ = 0;
  uint64_t failed_up_to_ = 0;  // commits up to here were covered by a flush that failed
  std::exception_ptr failure_;
  bool flushing_ = false;
  uint64_t flushes_ = 0;
};

}  // namespace tendalia::store
