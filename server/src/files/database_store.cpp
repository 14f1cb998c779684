/*
 * Keeps object bytes as table rows, one per key. Put and Get run on the caller's connection, so
 * new bytes commit or roll back with the caller's transaction and Discard has nothing to undo;
 * Remove goes through db_.Write instead.
 */
#include "core/clock.h"
#include "files/object_store.h"

namespace tendalia::files {
namespace {

constexpr const char* kInsertBytes =
    "INSERT INTO stored_object_bytes (object_key, content, created_at) VALUES ($1, $2, $3) "
    "ON CONFLICT (object_key) DO NOTHING";
constexpr const char* kSelectBytes = "SELECT content FROM stored_object_bytes WHERE object_key = $1";
constexpr const char* kDeleteBytes = "DELETE FROM stored_object_bytes WHERE object_key = $1";

class DatabaseStore final : public ObjectStore {
 public:
  explicit DatabaseStore(store::Database& db) : db_(db) {}

  bool Put(store::Connection& tx, const std::string& key, const std::string& bytes) override {
    // A taken key meets ON CONFLICT DO NOTHING and changes 0 rows, so the answer is false and the
    // first bytes stay.
    return tx.query(kInsertBytes, {key, store::Bytes{bytes}, NowIso()}).changes == 1;
  }

  std::optional<std::string> Get(store::Connection& conn, const std::string& key) override {
    const auto found = conn.query(kSelectBytes, {key});
    if (found.rows.empty()) return std::nullopt;
    return found.rows[0].bytes("content").data;
  }

  void Discard(const std::string&) override {}

  void Remove(const std::string& key) override {
    db_.Write([&](store::Tx& tx) { tx.query(kDeleteBytes, {key}); });
  }

 private:
  // Held by reference: the database must outlive this store.
  store::Database& db_;
};

}  // namespace

std::unique_ptr<ObjectStore> OpenDatabaseStore(store::Database& db) { return std::make_unique<DatabaseStore>(db); }

}  // namespace tendalia::files
