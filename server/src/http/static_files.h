#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tendalia::http {

// The file under `root` that a request path names, or nothing when the path is malformed or
// would leave the folder (dot segments, backslashes, control characters, links pointing out).
std::optional<std::filesystem::path> ResolveUnder(const std::filesystem::path& root, std::string_view request_path);
std::string ContentTypeFor(const std::filesystem::path& file);

}  // namespace tendalia::http
