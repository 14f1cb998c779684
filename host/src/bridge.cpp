#include "bridge.h"

#include <array>
#include <optional>

#include "app_config.h"

namespace tendalia::host {

namespace {

// A non-negative whole number, whichever way the JSON library stored it.
std::optional<std::uint64_t> whole_number(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

}  // namespace

bool is_allowed_command(std::string_view window_label, std::string_view command) {
  static constexpr std::array<std::string_view, 9> kMainWindowCommands{
      "save_report_file",        "open_public_store",      "plugin:updater|check",
      "plugin:updater|download", "plugin:updater|install", "plugin:updater|download_and_install",
      "plugin:process|restart",  "list_printers",          "print_raw",
  };
  if (window_label != kMainWindowLabel) return false;
  for (const auto allowed : kMainWindowCommands) {
    if (command == allowed) return true;
  }
  return false;
}

bool is_embedded_page(std::string_view page_uri) {
  return page_uri.starts_with(kPageOrigin) && page_uri.size() > kPageOrigin.size() &&
         page_uri[kPageOrigin.size()] == '/';
}

void Bridge::dispatch(const Caller& caller, const std::string& command, const nlohmann::json& args, Call call) const {
  if (caller.window_label != kMainWindowLabel || !is_embedded_page(caller.page_uri)) {
    call.respond(Reply::failure("command " + command + " refused: only the embedded interface may call commands"));
    return;
  }
  if (!is_allowed_command(caller.window_label, command)) {
    call.respond(Reply::failure("command " + command + " is not allowed"));
    return;
  }
  const auto handler = handlers_.find(command);
  if (handler == handlers_.end()) {
    call.respond(Reply::failure("command " + command + " is not available in this build"));
    return;
  }
  handler->second(args, std::move(call));
}

NoArgs parse_no_args(const nlohmann::json& args) {
  if (!args.is_null()) require_object(args);
  return {};
}

void require_object(const nlohmann::json& args) {
  if (!args.is_object()) throw ArgumentError("arguments must be an object");
}

const nlohmann::json& require_argument(const nlohmann::json& args, std::string_view name) {
  require_object(args);
  const auto it = args.find(name);
  if (it == args.end() || it->is_null()) throw ArgumentError("missing argument `" + std::string(name) + "`");
  return *it;
}

std::string require_string(const nlohmann::json& args, std::string_view name) {
  const auto& value = require_argument(args, name);
  if (!value.is_string()) throw ArgumentError("argument `" + std::string(name) + "` must be a text");
  return value.get<std::string>();
}

std::vector<unsigned char> require_byte_list(const nlohmann::json& args, std::string_view name) {
  const auto& value = require_argument(args, name);
  const std::string error = "argument `" + std::string(name) + "` must be a list of integers 0 to 255";
  if (!value.is_array()) throw ArgumentError(error);
  std::vector<unsigned char> bytes;
  bytes.reserve(value.size());
  for (const auto& item : value) {
    const auto byte = whole_number(item);
    if (!byte || *byte > 255) throw ArgumentError(error);
    bytes.push_back(static_cast<unsigned char>(*byte));
  }
  return bytes;
}

std::uint64_t require_handle(const nlohmann::json& args, std::string_view name) {
  const auto handle = whole_number(require_argument(args, name));
  if (!handle) throw ArgumentError("argument `" + std::string(name) + "` must be a handle");
  return *handle;
}

}  // namespace tendalia::host
