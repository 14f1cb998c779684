/*
 * Maps a request path to a place inside a served folder, and a file name to its media type.
 * ResolveUnder first rejects bad segments in the text, then resolves symbolic links and compares
 * the result with the root, since the text alone cannot show where a link leads. The file need not
 * exist, so a returned path is no proof that it does.
 */
#include "http/static_files.h"

#include <map>

namespace tendalia::http {

std::optional<std::filesystem::path> ResolveUnder(const std::filesystem::path& root, std::string_view request_path) {
  if (request_path.empty() || request_path.front() != '/' || request_path.size() > 1024) return std::nullopt;
  std::filesystem::path relative;
  size_t start = 1;
  while (start <= request_path.size()) {
    // The last segment has no slash after it, so npos is clamped to the size: "/a/b" yields a at 1
    // to 2, b at 3 to 4, then start is 5 and the loop ends.
    const size_t end = std::min(request_path.find('/', start), request_path.size());
    const auto segment = request_path.substr(start, end - start);
    start = end + 1;
    if (segment.empty()) continue;
    if (segment == "." || segment == "..") return std::nullopt;
    for (char c : segment) {
      // The cast keeps UTF-8 bytes above 0x7f from turning negative and counting as control
      // characters.
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\') return std::nullopt;
    }
    relative /= std::string(segment);
  }
  std::error_code ec;
  const auto base = std::filesystem::weakly_canonical(root, ec);
  if (ec) return std::nullopt;
  const auto full = std::filesystem::weakly_canonical(base / relative, ec);
  if (ec) return std::nullopt;
  // A symbolic link inside the folder must not lead out of it.
  const auto [mismatch, _] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
  // Whole components are compared, so /srv/web2 does not pass for /srv/web as it would with a
  // string prefix.
  if (mismatch != base.end()) return std::nullopt;
  return full;
}

std::string ContentTypeFor(const std::filesystem::path& file) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
      {".wasm", "application/wasm"},
      {".sig", "text/plain; charset=utf-8"},
      {".minisig", "text/plain; charset=utf-8"},
  };
  // Only the last extension counts: app.js.map is looked up as ".map".
  const auto it = kTypes.find(file.extension().string());
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

}  // namespace tendalia::http
