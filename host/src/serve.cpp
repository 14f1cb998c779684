#include "serve.h"

#include <stdexcept>

namespace tendalia::host {

SchemeResponse serve_embedded(const EmbeddedTable& table, const std::string& policy, std::string_view path) {
  std::vector<std::pair<std::string, std::string>> headers{{"Content-Security-Policy", policy}};
  const EmbeddedFile* file = resolve_request(table, path);
  if (file == nullptr) return {404, "text/plain", "not found", std::move(headers)};
  try {
    const std::string type(content_type_for(file->path));
    // The engine takes the type from its own field; the header lets page code read it too.
    headers.emplace_back("Content-Type", type);
    return {200, type, decompress(*file), std::move(headers)};
  } catch (const std::runtime_error&) {
    return {500, "text/plain", "damaged file", std::move(headers)};
  }
}

}  // namespace tendalia::host
