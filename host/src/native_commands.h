// The program's own commands: saving a report through the system's save dialog, opening the
// public storefront in the user's browser, and the receipt printers.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge.h"
#include "printers.h"

namespace tendalia::host {

struct SaveReportFileArgs {
  std::string suggested_name;
  std::vector<unsigned char> bytes;
};
SaveReportFileArgs parse_save_report_file_args(const nlohmann::json& args);

// What the commands need from the desktop; the platform provides them.
struct NativeServices {
  std::function<std::optional<std::filesystem::path>(const std::string& suggested_name)> choose_save_path;
  std::function<std::optional<std::string>(const std::string& url)> open_in_browser;
  std::string storefront_url;
};

void add_native_commands(Bridge& bridge, NativeServices services);

// Printing waits on devices and the network, so it runs on a worker of its own, one job at a time
// (two tickets never interleave on one printer); answers reach the main thread through `post`.
// Ends before the window does: the job in hand finishes, the rest are dropped with the page.
class PrinterService {
 public:
  using Post = std::function<void(std::function<void()>)>;
  explicit PrinterService(Post post);
  ~PrinterService();
  PrinterService(const PrinterService&) = delete;
  PrinterService& operator=(const PrinterService&) = delete;

  void print(PrinterAddress address, std::vector<unsigned char> bytes,
             std::function<void(std::optional<std::string>)> done);
  void list(std::function<void(std::vector<PrinterChoice>)> done);

 private:
  void enqueue(std::function<void()> job);

  Post post_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread worker_;
};

struct PrintRawArgs {
  PrinterAddress address;
  std::vector<unsigned char> bytes;
};
PrintRawArgs parse_print_raw_args(const nlohmann::json& args);

// `list_printers` answers [{address, name}]; `print_raw` {address, bytes} sends the bytes whole and
// answers null, or fails with the reason.
void add_printer_commands(Bridge& bridge, PrinterService& printers);

}  // namespace tendalia::host
