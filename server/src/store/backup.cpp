#include "store/backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "store/collation.h"
#include "store/database.h"

namespace tendalia::store {
namespace {

namespace fs = std::filesystem;

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Handle = std::unique_ptr<sqlite3, CloseDb>;

Handle Open(const std::string& path, int flags, const std::string& what) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  Handle db(raw);
  if (rc != SQLITE_OK) {
    throw StoreError("cannot open " + what + " " + path + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  }
  sqlite3_busy_timeout(raw, 10000);
  return db;
}

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    throw StoreError(message);
  }
}

// integrity_check answers the single row "ok", or one row per problem found.
std::string IntegrityProblems(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) != SQLITE_OK)
    throw StoreError(sqlite3_errmsg(db));
  std::string problems;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    const std::string line = text ? text : "";
    if (line != "ok") problems += (problems.empty() ? "" : "; ") + line;
  }
  const std::string error = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  if (!error.empty()) throw StoreError(error);
  return problems;
}

// Removes the unfinished copy (and what SQLite may have put beside it) unless it was handed over.
class PartialFile {
 public:
  explicit PartialFile(fs::path path) : path_(std::move(path)) {}
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  ~PartialFile() {
    if (kept_) return;
    std::error_code ignored;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(path_.string() + suffix, ignored);
  }
  const fs::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  fs::path path_;
  bool kept_ = false;
};

void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void Backup(const std::string& db_url, const std::string& destination) {
  constexpr std::string_view kSqlite = "sqlite:";
  if (db_url.rfind("postgresql://", 0) == 0 || db_url.rfind("postgres://", 0) == 0) {
    throw StoreError(
        "backup copies a SQLite database; for PostgreSQL use pg_dump (for example: pg_dump --format=custom "
        "--file=tendalia.dump DATABASE_URL) and pg_restore to bring it back");
  }
  if (db_url.rfind(kSqlite, 0) != 0) throw StoreError("unknown database address (expected sqlite:PATH)");
  const fs::path source = db_url.substr(kSqlite.size());
  if (destination.empty()) throw StoreError("name the file to write the backup to");
  const fs::path target = fs::absolute(destination);
  if (fs::is_directory(target)) throw StoreError("the backup destination is a folder: name a file, " + destination);
  std::error_code same_error;
  if (fs::exists(target) && fs::equivalent(source, target, same_error)) {
    throw StoreError("the backup destination is the database itself: " + destination);
  }

  // Opened for writing but never created: a mistyped path must not turn into a new, empty database
  // that is then faithfully backed up.
  auto from = Open(source.string(), SQLITE_OPEN_READWRITE, "database");

  // The copy is made beside its final name, so that the rename that publishes it cannot cross file
  // systems, and it holds password hashes and the business's books: its owner alone may read it.
  PartialFile partial(target.parent_path() / ("." + target.filename().string() + ".partial"));
  {
    std::error_code ignored;
    fs::remove(partial.path(), ignored);
    const int fd = ::open(partial.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw StoreError("cannot write the backup " + partial.path().string() + ": " + std::strerror(errno));
    ::close(fd);
  }
  auto to = Open(partial.path().string(), SQLITE_OPEN_READWRITE, "backup");

  sqlite3_backup* backup = sqlite3_backup_init(to.get(), "main", from.get(), "main");
  if (!backup) throw StoreError(std::string("cannot start the backup: ") + sqlite3_errmsg(to.get()));
  // All pages in one step: the copy reads inside a single read transaction, which on a WAL database
  // never blocks the server's writers. Copying in slices would start over every time a writer
  // committed in between, and a busy shop might never let it finish.
  int rc;
  for (int attempt = 0;; ++attempt) {
    rc = sqlite3_backup_step(backup, -1);
    if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || attempt == 200) break;
    sqlite3_sleep(50);
  }
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) throw StoreError(std::string("the backup failed: ") + sqlite3_errstr(rc));
  from.reset();

  // The indexes are ordered by the Spanish collations, which integrity_check must be able to call.
  RegisterCollations(to.get());
  if (const auto problems = IntegrityProblems(to.get()); !problems.empty()) {
    throw StoreError("the backup did not pass the integrity check: " + problems);
  }
  // A backup is one file to copy around: without WAL nothing else must travel with it. The server
  // turns WAL back on when it opens a restored copy.
  Exec(to.get(), "PRAGMA journal_mode=DELETE");
  to.reset();

  fs::rename(partial.path(), target);
  partial.keep();
  SyncFolder(target.parent_path());
}

}  // namespace tendalia::store
