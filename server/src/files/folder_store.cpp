/*
 * Keeps each object as a file below a root folder, the key's segments becoming folders. Put writes
 * a temporary file under .incoming and then hard-links it to its final name, so an object appears
 * whole or not at all. Each key passes through File, which throws before the disk is touched if
 * the key is not a plain path.
 */
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/ids.h"
#include "files/object_store.h"

namespace tendalia::files {
namespace {

namespace fs = std::filesystem;

class FolderStore final : public ObjectStore {
 public:
  explicit FolderStore(fs::path root) : root_(std::move(root)) {}

  bool Put(store::Connection&, const std::string& key, const std::string& bytes) override {
    const fs::path file = File(key);
    const fs::path incoming = root_ / ".incoming";
    fs::create_directories(incoming);
    const fs::path temp = incoming / NewUuid();
    // Declared before the write so that the temporary name goes on every way out, exceptions
    // included. After a successful link the object keeps its bytes under its final name.
    struct Cleanup {
      const fs::path& path;
      ~Cleanup() {
        std::error_code ec;
        fs::remove(path, ec);
      }
    } cleanup{temp};
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      // Closing flushes the buffer, so a full disk may only show here; the check has to come after
      // it.
      out.close();
      if (!out) throw std::runtime_error("cannot write to the storage folder");
    }
    fs::create_directories(file.parent_path());
    // link() never replaces an existing file, so two servers or two requests racing for one key
    // cannot overwrite each other, and a reader never sees half a file.
    if (::link(temp.c_str(), file.c_str()) == 0) return true;
    if (errno == EEXIST) return false;
    throw std::runtime_error("cannot store the object");
  }

  std::optional<std::string> Get(store::Connection&, const std::string& key) override {
    std::ifstream in(File(key), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Removal goes by key, so call this only after a Put that returned true; after false the file
  // belongs to an earlier upload.
  void Discard(const std::string& key) override { Remove(key); }

  void Remove(const std::string& key) override {
    std::error_code ec;
    // With an error code a missing file does not throw, though a refused key still does.
    fs::remove(File(key), ec);
  }

 private:
  // Keys come checked from api/storage; a key that could leave the folder is refused all the same.
  fs::path File(const std::string& key) const {
    fs::path file = root_;
    size_t start = 0;
    // The bound is <= so that a trailing slash yields one last empty segment: "a/" gives "a", then
    // start is 2, equal to the size, and the empty piece is refused. An empty key fails the same
    // way.
    while (start <= key.size()) {
      const size_t end = std::min(key.find('/', start), key.size());
      const std::string segment = key.substr(start, end - start);
      if (segment.empty() || segment == "." || segment == ".." || segment.find('\0') != std::string::npos ||
          (start == 0 && segment == ".incoming")) {
        throw std::invalid_argument("object key that is not a plain path");
      }
      file /= segment;
      start = end + 1;
    }
    return file;
  }

  fs::path root_;
};

}  // namespace

std::unique_ptr<ObjectStore> OpenFolderStore(const std::string& root) { return std::make_unique<FolderStore>(root); }

}  // namespace tendalia::files
