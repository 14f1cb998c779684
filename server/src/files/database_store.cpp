#include <sodium.h>

#include <stdexcept>

#include "core/clock.h"
#include "files/object_store.h"

namespace tendalia::files {
namespace {

// The bytes travel as base64 text: a bound value is text or a number on both engines (libpq sends
// text parameters up to their first NUL), and pictures are small enough that a third more costs
// little beside a second kind of value in every statement's binding.
constexpr const char* kInsertBytes =
    "INSERT INTO stored_object_bytes (object_key, content_base64, created_at) VALUES ($1, $2, $3) "
    "ON CONFLICT (object_key) DO NOTHING";
constexpr const char* kSelectBytes = "SELECT content_base64 FROM stored_object_bytes WHERE object_key = $1";
constexpr const char* kDeleteBytes = "DELETE FROM stored_object_bytes WHERE object_key = $1";

constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;

std::string Encode(const std::string& bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), kVariant), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    kVariant);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

std::string Decode(const std::string& text) {
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, kVariant) != 0) {
    throw std::runtime_error("a stored object is damaged");
  }
  bytes.resize(length);
  return bytes;
}

class DatabaseStore final : public ObjectStore {
 public:
  explicit DatabaseStore(store::Database& db) : db_(db) {}

  bool Put(store::Connection& tx, const std::string& key, const std::string& bytes) override {
    return tx.query(kInsertBytes, {key, Encode(bytes), NowIso()}).changes == 1;
  }

  std::optional<std::string> Get(store::Connection& conn, const std::string& key) override {
    const auto found = conn.query(kSelectBytes, {key});
    if (found.rows.empty()) return std::nullopt;
    return Decode(found.rows[0].text(0));
  }

  void Discard(const std::string&) override {}

  void Remove(const std::string& key) override {
    db_.Write([&](store::Tx& tx) { tx.query(kDeleteBytes, {key}); });
  }

 private:
  store::Database& db_;
};

}  // namespace

std::unique_ptr<ObjectStore> OpenDatabaseStore(store::Database& db) { return std::make_unique<DatabaseStore>(db); }

}  // namespace tendalia::files
