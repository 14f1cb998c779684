#include "single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tendalia::host {
namespace fs = std::filesystem;
namespace {

// An address and a little more; anything longer is not one of ours.
constexpr size_t kMaxMessage = 4096;

bool fill_address(const fs::path& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

bool private_folder(const fs::path& folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const auto n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<size_t>(n));
  }
}

std::optional<std::string> read_line(int fd) {
  std::string line;
  char buffer[512];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) return std::nullopt;  // a silent peer does not hold the window up
    const auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return line;
    line.append(buffer, static_cast<size_t>(n));
    if (const auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
    if (line.size() > kMaxMessage) return std::nullopt;
  }
}

// The window's profile lives in the user's data folder: a start with another one (a test's, say)
// is another program as far as the window is concerned, and gets a socket of its own.
std::string profile_key() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  const std::string folder =
      data_home && *data_home == '/' ? data_home : std::string(home ? home : "") + "/.local/share";
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a: short and stable, not a secret
  for (const char c : folder) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace

std::optional<fs::path> instance_socket_path(std::string_view app_id) {
  const std::string name = std::string(app_id) + "-" + profile_key() + ".instance";
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && private_folder(runtime)) {
    return fs::path(runtime) / name;
  }
  std::error_code error;
  const fs::path folder = fs::temp_directory_path(error) / ("tendalia-" + std::to_string(::getuid()));
  if (error) return std::nullopt;
  ::mkdir(folder.c_str(), 0700);
  // Someone else's folder of that name (or a link) must not receive our links.
  if (!private_folder(folder)) return std::nullopt;
  return folder / name;
}

SingleInstance::SingleInstance(fs::path socket_path, const std::string& message) : path_(std::move(socket_path)) {
  sockaddr_un address;
  if (!fill_address(path_, address) || message.size() > kMaxMessage || message.find('\n') != std::string::npos) return;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 8) == 0) {
      listener_ = fd;
      outcome_ = Outcome::kFirst;
      return;
    }
    const int bind_error = errno;
    ::close(fd);
    if (bind_error != EADDRINUSE) return;
    const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (peer < 0) return;
    if (::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      write_all(peer, message + "\n");
      // Wait for the running window to take it, so that the message is not lost when this ends.
      read_line(peer);
      ::close(peer);
      outcome_ = Outcome::kHandedOver;
      return;
    }
    const int connect_error = errno;
    ::close(peer);
    // A socket left behind by a window that crashed: nobody answers it, so it may go.
    if (connect_error != ECONNREFUSED) return;
    ::unlink(path_.c_str());
  }
}

void SingleInstance::listen(std::function<void(std::string)> on_message) {
  if (outcome_ != Outcome::kFirst || thread_.joinable() || ::pipe2(wake_, O_CLOEXEC) != 0) return;
  thread_ = std::thread([this, on_message = std::move(on_message)] {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      ucred credentials{};
      socklen_t size = sizeof credentials;
      const bool same_user =
          ::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::getuid();
      if (same_user) {
        if (const auto line = read_line(peer)) {
          on_message(*line);
          write_all(peer, "ok\n");
        }
      }
      ::close(peer);
    }
  });
}

SingleInstance::~SingleInstance() {
  if (thread_.joinable()) {
    const char stop = 1;
    [[maybe_unused]] const auto ignored = ::write(wake_[1], &stop, 1);
    thread_.join();
  }
  for (const int fd : wake_)
    if (fd >= 0) ::close(fd);
  if (listener_ >= 0) {
    ::close(listener_);
    ::unlink(path_.c_str());
  }
}

}  // namespace tendalia::host
