// How calls travel between the page and the host. The page posts {id, command, args}; the host
// answers by running one of two functions the bridge script keeps in the page: settle(id, ok,
// value) once, and emit(id, event) for progress before that.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge.h"

namespace tendalia::host {

// Runs in the page before any of its scripts and puts `window.__TENDALIA_HOST__` there, whose
// invoke(command, args, onEvent) answers a promise.
extern const char* const kBridgeScript;

struct PageCall {
  std::uint64_t id = 0;
  std::string command;
  nlohmann::json args;
};

// Null when the message is not a call (nothing can be answered without its id).
std::optional<PageCall> parse_page_call(std::string_view json);

std::string settle_script(std::uint64_t id, const Reply& reply);
std::string event_script(std::uint64_t id, const nlohmann::json& event);

}  // namespace tendalia::host
