// The interface files carried inside the executable, Brotli-compressed, keyed by absolute path.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tendalia::host {

struct EmbeddedFile {
  std::string_view path;  // "/index.html", "/assets/index-3f2a.js"
  const unsigned char* data;
  std::size_t compressed_size;
  std::size_t size;
};

// A view over files sorted by path (the generator sorts them).
class EmbeddedTable {
 public:
  constexpr EmbeddedTable() = default;
  constexpr explicit EmbeddedTable(std::span<const EmbeddedFile> files) : files_(files) {}

  const EmbeddedFile* find(std::string_view path) const;
  std::span<const EmbeddedFile> files() const { return files_; }

 private:
  std::span<const EmbeddedFile> files_;
};

// Decompresses one file; throws std::runtime_error when the stored bytes are damaged.
std::string decompress(const EmbeddedFile& file);

// The file that answers a request path: the path itself, then path + ".html", then
// path + "/index.html", then the entry page, so every interface route loads the entry page. Only
// table entries are ever returned. Null only when the table has no entry page.
const EmbeddedFile* resolve_request(const EmbeddedTable& table, std::string_view request_path);

// Content type by file extension; unknown extensions are served as bytes.
std::string_view content_type_for(std::string_view path);

// Tables generated at build time (see tools/embed_files.cpp).
EmbeddedTable interface_files();
EmbeddedTable icon_files();

}  // namespace tendalia::host
