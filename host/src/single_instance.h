// One window per user: the first start listens on a socket in the user's private runtime folder; a
// later start (a `tendalia:` link opened from an e-mail, or the menu entry again) hands its address
// to the running one through it, and ends.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tendalia::host {

// The socket's place, one per user and data folder (the window's profile): in $XDG_RUNTIME_DIR,
// which only this user can reach; else in a folder of this user's own under the temporary folder,
// made 0700 and checked. Null when neither is safe to use: then every start runs on its own.
std::optional<std::filesystem::path> instance_socket_path(std::string_view app_id);

class SingleInstance {
 public:
  enum class Outcome { kFirst, kHandedOver, kAlone };

  // Becomes the instance for `socket_path`, or hands `message` (one line; empty just brings the
  // window forward) to the one already there. kAlone when the socket can be neither made nor
  // reached: the program then runs without taking messages.
  explicit SingleInstance(std::filesystem::path socket_path, const std::string& message = {});
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Outcome outcome() const { return outcome_; }

  // kFirst only: calls `on_message` (on a thread of its own) for every message a later start sends.
  // Messages from other users are refused.
  void listen(std::function<void(std::string)> on_message);

 private:
  std::filesystem::path path_;
  Outcome outcome_ = Outcome::kAlone;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace tendalia::host
