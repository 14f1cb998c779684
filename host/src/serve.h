// Answers for requests at the embedded origin.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "embedded_files.h"

namespace tendalia::host {

struct SchemeResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The embedded file that answers `path`, decompressed, with its content type and the security
// policy every page of ours carries.
SchemeResponse serve_embedded(const EmbeddedTable& table, const std::string& policy, std::string_view path);

}  // namespace tendalia::host
