/*
 * Looks up, unpacks and labels the interface files built into the executable. A request path is
 * cut at its query, decoded once and tried as a few literal keys in a sorted table, with the entry
 * page as the last resort. The entry found is then unpacked with decompress and typed by
 * content_type_for from its path. Paths are compared as plain text, so dot segments are never
 * resolved and no disk is touched.
 */
#include "embedded_files.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>
#include <utility>

namespace tendalia::host {

// Binary search, so the files must be in ascending path order; in an unsorted table it can miss a
// file that is there. The pointer refers to the table's own storage and lives as long as that
// does.
const EmbeddedFile* EmbeddedTable::find(std::string_view path) const {
  const auto it = std::lower_bound(files_.begin(), files_.end(), path,
                                   [](const EmbeddedFile& file, std::string_view key) { return file.path < key; });
  if (it == files_.end() || it->path != path) return nullptr;
  return &*it;
}

std::string decompress(const EmbeddedFile& file) {
  std::string out(file.size, '\0');
  std::size_t out_size = out.size();
  const auto result =
      BrotliDecoderDecompress(file.compressed_size, file.data, &out_size, reinterpret_cast<uint8_t*>(out.data()));
  // `size` must be the exact unpacked length. Data that unpacks to more does not fit the buffer
  // and fails in the decoder; data that unpacks to less is caught by comparing out_size.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != file.size) {
    throw std::runtime_error("embedded file " + std::string(file.path) + " is damaged");
  }
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Engines hand over the path as it appeared in the address, with %XX escapes; a malformed escape
// stays as written and simply matches no file.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a path ending in "%" or "%4" is copied as it
    // stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // "%2D" gives 2 * 16 + 13 = 45, the hyphen. Skipping the two digits means decoding happens
        // once: "%252e" becomes "%2e", not a dot.
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

const EmbeddedFile* resolve_request(const EmbeddedTable& table, std::string_view request_path) {
  // Cut before decoding, so an escaped "%3F" stays part of the file name instead of starting a
  // query.
  request_path = request_path.substr(0, request_path.find_first_of("?#"));
  std::string path = percent_decode(request_path);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  // "/docs" is tried as "/docs", "/docs.html" and "/docs/index.html"; "/docs/" keeps its single
  // slash in the last of these.
  const std::string directory = path.back() == '/' ? path : path + "/";
  for (const std::string& candidate : {path, path + ".html", directory + "index.html"}) {
    if (const EmbeddedFile* file = table.find(candidate)) return file;
  }
  return table.find("/index.html");
}

std::string_view content_type_for(std::string_view path) {
  // The array size is written out, so it has to grow with each pair added.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypes{{
      {".html", "text/html"},        {".htm", "text/html"},
      {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"},
      {".map", "application/json"},  {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},     {".png", "image/png"},
      {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},         {".webp", "image/webp"},
      {".avif", "image/avif"},       {".ico", "image/x-icon"},
      {".woff", "font/woff"},        {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},          {".otf", "font/otf"},
      {".wasm", "application/wasm"}, {".txt", "text/plain"},
      {".mp3", "audio/mpeg"},        {".wav", "audio/wav"},
  }};
  // The folder part is dropped first, or the dot in "/assets.v2/readme" would be taken for the
  // start of an extension. Only the last dot of the name counts, so "a.tar.gz" is looked up as
  // ".gz".
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string extension(name.substr(dot));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [known, type] : kTypes) {
      if (extension == known) return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace tendalia::host
