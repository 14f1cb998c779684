/*
 * Checks path lookup, content types and unpacking against small tables compressed in the test
 * itself, then the finished response built by serve_embedded. Table owns the compressed bytes and
 * lends them out through an EmbeddedTable view, so it must outlive each view and each pointer
 * found in it. Most tests share one fixture table; those for a missing entry page and for damaged
 * data build their own.
 */
#include "embedded_files.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serve.h"

namespace tendalia::host {
namespace {

// A small table built the way the generator builds the real one.
class Table {
 public:
  // Works in two passes because entries_ holds views into the strings of stored_. Filling both in
  // one loop would leave views dangling whenever stored_ grew and moved its strings.
  explicit Table(std::vector<std::pair<std::string, std::string>> files) {
    // Lookup is a binary search by path, and pairs sort by path first. Callers may therefore list
    // files in any order, as interface_fixture does.
    std::sort(files.begin(), files.end());
    for (auto& [path, content] : files) {
      std::string compressed(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
      // Goes in as the room available and comes back as the bytes written, to which the buffer is
      // then trimmed.
      std::size_t size = compressed.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                            reinterpret_cast<const uint8_t*>(content.data()), &size,
                            reinterpret_cast<uint8_t*>(compressed.data()));
      compressed.resize(size);
      stored_.push_back({path, std::move(compressed), content.size()});
    }
    for (const auto& file : stored_) {
      entries_.push_back({file.path, reinterpret_cast<const unsigned char*>(file.compressed.data()),
                          file.compressed.size(), file.size});
    }
  }
  EmbeddedTable view() const { return EmbeddedTable(entries_); }

 private:
  struct Stored {
    std::string path;
    std::string compressed;
    std::size_t size;
  };
  // Owns the bytes that entries_ points at; it must not change once entries_ is filled.
  std::vector<Stored> stored_;
  std::vector<EmbeddedFile> entries_;
};

// Static, so that the paths and data handed out by its views stay valid for the whole test run.
const Table& interface_fixture() {
  static const Table table({
      {"/index.html", "<!doctype html><div id=\"root\"></div>"},
      {"/assets/index-4f2a.js", "console.log('app')"},
      {"/assets/index-9c1d.css", "body{}"},
      {"/acerca.html", "acerca"},
      {"/docs/index.html", "docs"},
  });
  return table;
}

// Gives the path of the chosen file rather than its content, so a failure shows which candidate
// won; "(none)" stands for a null result.
std::string resolved(std::string_view path) {
  const EmbeddedFile* file = resolve_request(interface_fixture().view(), path);
  return file == nullptr ? "(none)" : std::string(file->path);
}

// Each group isolates one step of the lookup. "/docs" falls through to the folder's index because
// the table holds no "/docs.html", and an asset name that is not in the table gets the entry page
// rather than an error.
TEST(EmbeddedFiles, ResolvesInTheFixedOrderWithTheEntryPageLast) {
  const std::vector<std::pair<std::string, std::string>> cases{
      // the path itself
      {"/index.html", "/index.html"},
      {"/assets/index-4f2a.js", "/assets/index-4f2a.js"},
      {"/assets/index%2D4f2a.js", "/assets/index-4f2a.js"},
      {"/assets/index-4f2a.js?v=2", "/assets/index-4f2a.js"},
      // path + ".html", then path + "/index.html"
      {"/acerca", "/acerca.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/", "/index.html"},
      // interface routes and missing files get the entry page
      {"/ventas/historial", "/index.html"},
      {"/restablecer-contrasena", "/index.html"},
      {"/tienda/mi-almacen", "/index.html"},
      {"/assets/index-0000.js", "/index.html"},
      {"", "/index.html"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(resolved(path), expected) << path;
}

// Even "/../index.html" is no match for "/index.html": the text is compared without resolving
// dots, and it arrives at the entry page only through the fallback.
TEST(EmbeddedFiles, NoRequestReachesOutsideTheTable) {
  // Traversal in every spelling, both separators, NUL and blanks: the table is all there is, so
  // each lands on the entry page rather than on any file of the disk.
  const std::vector<std::string> attempts{"/../index.html",
                                          "/assets/../../etc/passwd",
                                          "/%2e%2e/%2e%2e/etc/passwd",
                                          "/assets/..%2f..%2fetc%2fpasswd",
                                          "//etc/passwd",
                                          "/assets\\..\\..\\etc\\passwd",
                                          std::string("/index.html\0.js", 15),
                                          "/ ",
                                          "/assets/%00",
                                          "/%",
                                          "/assets/../index.html/.."};
  for (const auto& path : attempts) EXPECT_EQ(resolved(path), "/index.html") << path;

  // With no entry page to fall back on, an unmatched path gives null, which callers have to
  // handle.
  const Table without_entry_page(std::vector<std::pair<std::string, std::string>>{{"/assets/a.js", "a"}});
  EXPECT_EQ(resolve_request(without_entry_page.view(), "/nothing"), nullptr);
}

// Beyond the plain cases: capitals in the extension are accepted, a dot in a folder name is not an
// extension, a name without a dot gets the byte type, and of two extensions only the last is
// looked up.
TEST(EmbeddedFiles, ContentTypeFollowsTheExtension) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/index.html", "text/html"},
      {"/assets/index-4f2a.js", "text/javascript"},
      {"/assets/a.css", "text/css"},
      {"/assets/inter-latin.woff2", "font/woff2"},
      {"/assets/logo.svg", "image/svg+xml"},
      {"/assets/LOGO.PNG", "image/png"},
      {"/assets/a.json", "application/json"},
      {"/assets/a.wasm", "application/wasm"},
      {"/LICENSE", "application/octet-stream"},
      {"/assets.v2/readme", "application/octet-stream"},
      {"/paquete.tar.gz", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

// An asset and an interface route go through the same function. The route must come back as the
// entry page with its HTML type, and both must carry the policy exactly as it was passed in.
TEST(EmbeddedFiles, ServesDecompressedFilesWithTypeAndPolicy) {
  const auto table = interface_fixture().view();
  const SchemeResponse script = serve_embedded(table, "default-src 'self'", "/assets/index-4f2a.js");
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.content_type, "text/javascript");
  EXPECT_EQ(script.body, "console.log('app')");
  const SchemeResponse route = serve_embedded(table, "default-src 'self'", "/ventas/historial");
  EXPECT_EQ(route.content_type, "text/html");
  EXPECT_EQ(route.body, "<!doctype html><div id=\"root\"></div>");
  for (const auto& response : {script, route}) {
    EXPECT_NE(std::find(response.headers.begin(), response.headers.end(),
                        std::pair<std::string, std::string>{"Content-Security-Policy", "default-src 'self'"}),
              response.headers.end());
  }
}

// The bytes are not a valid stream for the declared length of 10, so decompress throws. Served as
// the entry page, the same bytes must turn into a status 500 instead of letting the exception out.
TEST(EmbeddedFiles, DamagedDataIsAnErrorNotGarbage) {
  const unsigned char garbage[] = {0x1b, 0xff, 0x00, 0x42};
  const EmbeddedFile file{"/broken.js", garbage, sizeof garbage, 10};
  EXPECT_THROW(decompress(file), std::runtime_error);
  const EmbeddedFile files[] = {{"/index.html", garbage, sizeof garbage, 10}};
  EXPECT_EQ(serve_embedded(EmbeddedTable(files), "p", "/").status, 500);
}

}  // namespace
}  // namespace tendalia::host
