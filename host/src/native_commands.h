// The program's own commands: saving a report through the system's save dialog and opening the
// public storefront in the user's browser.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge.h"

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

}  // namespace tendalia::host
