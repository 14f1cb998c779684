#include "store/log_flush.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "store/database.h"

namespace tendalia::store {
namespace {

std::exception_ptr SystemFailure(const std::string& what) {
  return std::make_exception_ptr(StoreError(what + ": " + std::strerror(errno)));
}

}  // namespace

LogFlush::~LogFlush() {
  if (fd_ >= 0) close(fd_);
}

uint64_t LogFlush::Committed() {
  std::lock_guard lock(mutex_);
  return ++committed_;
}

uint64_t LogFlush::flushes() const {
  std::lock_guard lock(mutex_);
  return flushes_;
}

std::exception_ptr LogFlush::WaitDurable(uint64_t ticket) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (ticket <= failed_up_to_ && ticket > durable_) return failure_;
    if (ticket <= durable_) return nullptr;
    if (flushing_) {
      // The flush under way may have begun before this commit: wait for it, then look again.
      flushed_.wait(lock);
      continue;
    }
    flushing_ = true;
    const uint64_t covered = committed_;
    ++flushes_;
    lock.unlock();
    std::exception_ptr failed = Flush();
    lock.lock();
    flushing_ = false;
    if (failed) {
      failed_up_to_ = covered;
      failure_ = failed;
    } else {
      durable_ = std::max(durable_, covered);
    }
    flushed_.notify_all();
  }
}

std::exception_ptr LogFlush::Flush() {
  // The log keeps its file while the database has connections, but one removed (every connection
  // of every process closed meanwhile) comes back as a new file: flush the file that is there.
  struct stat opened {};
  if (fd_ >= 0 && (fstat(fd_, &opened) != 0 || opened.st_nlink == 0)) {
    close(fd_);
    fd_ = -1;
  }
  if (fd_ < 0) {
    fd_ = open(log_path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return SystemFailure("cannot open the write-ahead log " + log_path_);
    // Its name in the folder must survive a power cut too.
    const auto folder = std::filesystem::path(log_path_).parent_path();
    const int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }
  if (fdatasync(fd_) != 0) return SystemFailure("cannot flush the write-ahead log " + log_path_);
  return nullptr;
}

}  // namespace tendalia::store
