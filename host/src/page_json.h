// The one way data from the host enters the page.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace tendalia::host {

// JSON text that is also a safe JavaScript expression in any context it is pasted into: only
// ASCII, with <, >, &, ' and the line separators escaped, and invalid UTF-8 replaced rather than
// passed through. Script built for the page splices values in only through this.
std::string page_json(const nlohmann::json& value);

}  // namespace tendalia::host
