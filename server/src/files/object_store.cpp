/*
 * Picks the object store from config.pictures; any value other than "folder" or "db", the empty
 * string included, throws instead of falling back to a default.
 */
#include "files/object_store.h"

#include <filesystem>
#include <stdexcept>

namespace tendalia::files {

std::unique_ptr<ObjectStore> OpenObjectStore(const Config& config, store::Database& db) {
  if (config.pictures == "folder")
    return OpenFolderStore((std::filesystem::path(config.data_dir) / "storage").string());
  if (config.pictures == "db") return OpenDatabaseStore(db);
  throw std::runtime_error("unknown picture store \"" + config.pictures + "\" (expected folder or db)");
}

}  // namespace tendalia::files
