// The command bridge: the page calls a command by name with one JSON object of arguments and gets
// back a result or an error text. Arguments are parsed into a struct before a handler runs, so a
// handler never sees a missing or ill-typed value.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tendalia::host {

struct Reply {
  bool ok = true;
  nlohmann::json value;
  std::string error;

  static Reply success(nlohmann::json value = nullptr) { return {true, std::move(value), {}}; }
  static Reply failure(std::string error) { return {false, nullptr, std::move(error)}; }
};

// One call in flight. `respond` must be called exactly once and `events` (empty when the page
// passed no listener) only before it; both only on the main thread.
struct Call {
  std::function<void(Reply)> respond;
  std::function<void(nlohmann::json)> events;
};

// Who sent a call: the label of its window and the address of the page in it.
struct Caller {
  std::string_view window_label;
  std::string_view page_uri;
};

class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Commands the interface of window `main` may call; everything else is refused.
bool is_allowed_command(std::string_view window_label, std::string_view command);

// The page address belongs to the embedded interface (not a page it navigated to).
bool is_embedded_page(std::string_view page_uri);

class Bridge {
 public:
  template <typename Args>
  void add(std::string name, Args (*parse)(const nlohmann::json&), std::function<void(Args, Call)> handler) {
    handlers_[std::move(name)] = [parse, handler = std::move(handler)](const nlohmann::json& args, Call call) {
      Args parsed;
      try {
        parsed = parse(args);
      } catch (const ArgumentError& error) {
        call.respond(Reply::failure(error.what()));
        return;
      }
      handler(std::move(parsed), std::move(call));
    };
  }

  // Refusals (wrong sender, command not allowed or unknown, bad arguments) answer through `call`
  // like any other failure, so the page's promise always settles.
  void dispatch(const Caller& caller, const std::string& command, const nlohmann::json& args, Call call) const;

 private:
  std::map<std::string, std::function<void(const nlohmann::json&, Call)>, std::less<>> handlers_;
};

// For commands without arguments: an absent argument object or any object.
struct NoArgs {};
NoArgs parse_no_args(const nlohmann::json& args);

// Argument readers for parse functions; each throws ArgumentError naming the argument.
const nlohmann::json& require_argument(const nlohmann::json& args, std::string_view name);
std::string require_string(const nlohmann::json& args, std::string_view name);
std::vector<unsigned char> require_byte_list(const nlohmann::json& args, std::string_view name);
std::uint64_t require_handle(const nlohmann::json& args, std::string_view name);
void require_object(const nlohmann::json& args);

}  // namespace tendalia::host
