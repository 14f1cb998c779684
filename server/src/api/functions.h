#pragma once
// Server functions under /functions/v1/<name>: JSON in, JSON out; refusals carry a readable
// sentence in `error`.

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "core/context.h"

namespace httplib {
class Server;
}  // namespace httplib

namespace tendalia::functions {

using Function = std::function<nlohmann::json(Context&, const nlohmann::json& body)>;

class Registry {
 public:
  // Two areas claiming one name is a programming error: refused at start-up.
  void Add(const std::string& name, Function function) {
    if (!functions_.emplace(name, std::move(function)).second) {
      throw std::logic_error("server function registered twice: " + name);
    }
  }
  const Function* Find(const std::string& name) const {
    const auto it = functions_.find(name);
    return it == functions_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Function> functions_;
};

void RegisterRoutes(httplib::Server& server, Services& services, const Registry& registry);

}  // namespace tendalia::functions
