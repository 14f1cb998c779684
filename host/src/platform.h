// The seam between the host and the desktop it runs on: one window with an embedded web engine.
// Non-virtual on purpose: each engine implements this class in one file (platform_gtk.cpp for
// GTK + WebKitGTK), and the build picks the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app_config.h"
#include "embedded_files.h"
#include "serve.h"

namespace tendalia::host {

// Anything that keeps the program from opening its window.
class StartupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A message the page posted to the host. `generation` changes whenever the window loads a new
// document, so answers meant for a page that is gone are dropped instead of reaching its successor.
struct PageMessage {
  std::string window_label;
  std::string page_uri;
  std::string json;
  std::uint64_t generation = 0;
};

struct WindowSettings {
  std::string label;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

struct PlatformConfig {
  AppIdentity identity;
  WindowSettings window;
  std::string start_path;     // loaded at the embedded origin
  std::string bridge_script;  // runs in the page before any of its own scripts
  EmbeddedTable icons;        // PNGs of the window icon, in several sizes
  bool automation = false;    // let a WebDriver session drive the window (testing)
  std::function<SchemeResponse(std::string_view path)> serve;
  std::function<void(PageMessage)> on_message;
  std::function<void()> on_started;  // once the window shows its first page
};

class Platform {
 public:
  // Throws StartupError when there is no display or the web engine cannot be created.
  Platform(PlatformConfig config, int& argc, char**& argv);
  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // Runs the event loop on the calling (main) thread until the window closes or quit() is called.
  void run();
  void quit();

  // Thread-safe: runs `task` on the main thread.
  void post(std::function<void()> task);

  // Main thread only. Dropped when the window has loaded another document since `generation`.
  void evaluate_in_page(std::uint64_t generation, const std::string& script);

  // The system's save dialog with a preset file name; blocks (running the event loop) until it
  // closes. Null when cancelled or when it gave no path.
  std::optional<std::filesystem::path> choose_save_path(const std::string& suggested_name);

  // Opens `url` in the user's default browser without waiting for it. Null on success, else the
  // error text.
  std::optional<std::string> open_in_browser(const std::string& url);

  // Main thread only. Loads `path` (a path of the embedded origin, with its fragment) in the window.
  void open_path(const std::string& path);
  // Main thread only. Brings the window to the front, as a second start of the program does.
  void present();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tendalia::host
