/*
 * Implements the host's system services with Linux calls: replacing files, swapping folders,
 * restarting the program and naming the update target. Errors reach the caller in two ways:
 * writing a file and relaunching return the system's text, while the folder swap throws.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <random>
#include <system_error>
#include <utility>

#include "os.h"

namespace tendalia::host::os {
namespace fs = std::filesystem;
namespace {

// Takes the code as an argument, so `errno` is read at the point of failure, before another call
// can change it.
std::string error_text(int error) { return std::system_category().message(error); }

// Closes its descriptor on every way out of the scope. Copying is disabled because two owners
// would close the same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

fs::path executable_path() { return fs::canonical("/proc/self/exe"); }

std::optional<std::string> write_file_replacing(const fs::path& path, std::span<const unsigned char> bytes) {
  // A replaced file keeps its permissions; a new one gets the usual ones for the user's umask.
  mode_t mode = 0666;
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    // Drops the file-type bits and keeps the permissions: 0100644 becomes 0644.
    mode = existing.st_mode & 07777;
  } else {
    // The mask can only be read by setting it, so the second call puts it back. With a mask of
    // 022, 0666 becomes 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }

  std::random_device random;
  fs::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    // Placed in the target's own folder because `rename` cannot cross file systems.
    temporary = path.parent_path() / ("." + path.filename().string() + "." + std::to_string(random()) + ".tmp");
    // O_EXCL refuses a name already in use, the one error worth another random name. Mode 0600
    // keeps the unfinished file private until the final mode is set.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return error_text(errno);
  }
  if (fd < 0) return error_text(EEXIST);
  Descriptor file(fd);

  const auto fail = [&](int error) {
    ::unlink(temporary.c_str());
    return std::optional<std::string>(error_text(error));
  };
  for (std::size_t written = 0; written < bytes.size();) {
    // A write may take fewer bytes than offered, so the loop goes on from `written`.
    const ssize_t count = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    written += static_cast<std::size_t>(count);
  }
  // The data is flushed before the rename, so that after a crash the target's name does not lead
  // to content that never reached the disk.
  if (::fchmod(file.get(), mode) != 0 || ::fsync(file.get()) != 0) return fail(errno);
  // Ownership is given up first, otherwise the destructor would close the same number again.
  if (::close(file.release()) != 0) return fail(errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno);
  return std::nullopt;
}

void exchange_directories(const fs::path& first, const fs::path& second) {
  if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0) return;
  // Only these two codes mean that the exchange is unsupported. Other errors, such as a missing
  // folder, would stop the fallback too.
  if (errno != EINVAL && errno != ENOSYS) throw std::system_error(errno, std::system_category(), "exchange folders");
  // File systems without exchange: two renames, with the first undone if the second fails.
  const fs::path parked = second.string() + ".parked";
  if (::rename(second.c_str(), parked.c_str()) != 0) {
    throw std::system_error(errno, std::system_category(), "move folder");
  }
  if (::rename(first.c_str(), second.c_str()) != 0) {
    // Saved because the undoing rename can overwrite `errno`.
    const int error = errno;
    ::rename(parked.c_str(), second.c_str());
    throw std::system_error(error, std::system_category(), "move folder");
  }
  // If this fails, the first folder is already in the second's place, and the second's old content
  // stays under the ".parked" name.
  if (::rename(parked.c_str(), first.c_str()) != 0) {
    throw std::system_error(errno, std::system_category(), "move folder");
  }
}

// Changing the entries of a folder takes both write and search permission.
bool can_write(const fs::path& path) { return ::access(path.c_str(), W_OK | X_OK) == 0; }

std::string relaunch(const fs::path& executable, char** argv) {
  // Nothing of this process may survive into the next one: the web engine's helper processes wait
  // on our end of their sockets and only exit once every copy of it is closed.
  ::close_range(3, UINT_MAX, 0);
  ::execv(executable.c_str(), argv);
  // Reached only if `execv` failed. Descriptors from 3 up are closed by then, so the caller can do
  // little more than report the text and exit.
  return error_text(errno);
}

UpdateTarget update_target() {
#if defined(__x86_64__)
  constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
  constexpr std::string_view kArch = "aarch64";
#elif defined(__i386__)
  constexpr std::string_view kArch = "i686";
#else
  // Other processors still compile, and name themselves "unknown" in the target.
  constexpr std::string_view kArch = "unknown";
#endif
  return {"linux", kArch, "tar"};
}

}  // namespace tendalia::host::os
