/*
 * Carries calls between page and host as text. The bridge script numbers each call, keeps its
 * promise in a map under that number and posts it; parse_page_call reads the message, and
 * settle_script and event_script build the JavaScript that finds the map entry again. The id has
 * to come back unchanged, since it is the only link between an answer and its promise.
 */
#include "page_protocol.h"

#include "page_json.h"

namespace tendalia::host {

// The message handler and its postMessage are captured before page scripts run, so nothing the
// page does later can redirect calls. Error texts reject the promise as they are.
const char* const kBridgeScript = R"js((() => {
  "use strict";
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tendalia;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const pending = new Map();
  let nextId = 1;
  const invoke = (command, args, onEvent) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject, onEvent: typeof onEvent === "function" ? onEvent : null });
      try {
        post({ id, command: String(command), args: args === undefined ? {} : args });
      } catch (error) {
        pending.delete(id);
        reject(String(error && error.message ? error.message : error));
      }
    });
  const settle = (id, ok, value) => {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(value);
    else call.reject(value);
  };
  const emit = (id, event) => {
    const call = pending.get(id);
    if (call && call.onEvent) call.onEvent(event);
  };
  const fixed = (value) => ({ value: Object.freeze(value), enumerable: false, configurable: false, writable: false });
  Object.defineProperty(window, "__TENDALIA_HOST__", fixed({ invoke }));
  Object.defineProperty(window, "__TENDALIA_HOST_REPLY__", fixed({ settle, emit }));
})();)js";

// Parsing without exceptions yields a discarded value for malformed text, which fails the object
// check like an array or a bare number does.
std::optional<PageCall> parse_page_call(std::string_view json) {
  const auto message = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::nullopt;
  const auto id = message.find("id");
  const auto command = message.find("command");
  // Ids count up from 1 in the page, so -1, 1.5 and "1" are all turned away here.
  if (id == message.end() || !id->is_number_unsigned()) return std::nullopt;
  PageCall call;
  call.id = id->get<std::uint64_t>();
  // A call without a readable name still gets an answer: the refusal.
  call.command = command != message.end() && command->is_string() ? command->get<std::string>() : std::string();
  call.args = message.value("args", nlohmann::json::object());
  return call;
}

// A failure with id 7 and error "no" ends in settle(7,false,"no"); the page then forgets the id,
// so a second settle does nothing.
std::string settle_script(std::uint64_t id, const Reply& reply) {
  return "window.__TENDALIA_HOST_REPLY__.settle(" + std::to_string(id) + "," + (reply.ok ? "true" : "false") + "," +
         page_json(reply.ok ? reply.value : nlohmann::json(reply.error)) + ");";
}

// Has to run before the settle for the same id, because emit ignores ids no longer in the map.
std::string event_script(std::uint64_t id, const nlohmann::json& event) {
  return "window.__TENDALIA_HOST_REPLY__.emit(" + std::to_string(id) + "," + page_json(event) + ");";
}

}  // namespace tendalia::host
