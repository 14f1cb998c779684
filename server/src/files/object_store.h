#pragma once
// Where the bytes of stored objects (product pictures) live, by key: `bucket/business/owner/name`.
// What an object is, who wrote it and who may read it is recorded in the store by api/storage; an
// object store only keeps bytes. Two kinds:
//   folder    files under DATA_DIR/storage/, one per key (the default; a single machine)
//   database  a table of the store itself, so every server sharing a PostgreSQL database reads
//             the same pictures without a shared folder

#include <memory>
#include <optional>
#include <string>

#include "core/config.h"
#include "store/database.h"

namespace tendalia::files {

class ObjectStore {
 public:
  virtual ~ObjectStore() = default;

  // Keeps `bytes` under `key`, inside the write transaction `tx` that records the object, unless
  // the key is taken: an object is never overwritten, and false says so. When that transaction
  // does not commit, the caller calls Discard.
  virtual bool Put(store::Connection& tx, const std::string& key, const std::string& bytes) = 0;
  // Undoes a Put whose transaction did not commit: a file outlives a rollback and is removed; rows
  // went with the rollback, and deleting by key now could take bytes another request has since
  // stored under it.
  virtual void Discard(const std::string& key) = 0;
  // The bytes under `key`, or nothing.
  virtual std::optional<std::string> Get(store::Connection& conn, const std::string& key) = 0;
  // Forgets `key` after the transaction that removed its record has committed; a missing key is
  // not an error.
  virtual void Remove(const std::string& key) = 0;
};

// Files under `root`, one per key, its segments as folders; `root/.incoming` holds uploads being
// written.
std::unique_ptr<ObjectStore> OpenFolderStore(const std::string& root);
// Rows of the `stored_object_bytes` table of `db`.
std::unique_ptr<ObjectStore> OpenDatabaseStore(store::Database& db);
// The kind `config.pictures` names ("folder": DATA_DIR/storage, or "db").
std::unique_ptr<ObjectStore> OpenObjectStore(const Config& config, store::Database& db);

}  // namespace tendalia::files
