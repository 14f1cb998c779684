#include "store/sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <semaphore>
#include <thread>
#include <unordered_map>

#include "store/collation.h"
#include "store/log_flush.h"

namespace tendalia::store {
namespace {

[[noreturn]] void Fail(sqlite3* db, int rc) {
  const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  const int extended = db ? sqlite3_extended_errcode(db) : rc;
  if (extended == SQLITE_CONSTRAINT_UNIQUE || extended == SQLITE_CONSTRAINT_PRIMARYKEY) throw UniqueViolation(message);
  if (extended == SQLITE_CONSTRAINT_FOREIGNKEY) throw ForeignKeyViolation(message);
  if (extended == SQLITE_CONSTRAINT_NOTNULL || extended == SQLITE_CONSTRAINT_CHECK) throw ConstraintViolation(message);
  throw StoreError(message);
}

// The blob pointer comes first: asking for the length first could convert a text value, and an
// empty blob answers a null pointer.
Bytes Blob(sqlite3_stmt* stmt, int i) {
  const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, i));
  if (!data) return {};
  return Bytes{std::string(data, static_cast<size_t>(sqlite3_column_bytes(stmt, i)))};
}

class StatementCursor final : public Cursor {
 public:
  explicit StatementCursor(sqlite3_stmt* stmt) : stmt_(stmt) {}
  bool is_null(int i) const override { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
  std::string_view text(int i) const override {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    return data ? std::string_view(data, static_cast<size_t>(sqlite3_column_bytes(stmt_, i))) : std::string_view();
  }
  int64_t integer(int i) const override { return sqlite3_column_int64(stmt_, i); }
  double real(int i) const override { return sqlite3_column_double(stmt_, i); }
  Bytes bytes(int i) const override { return Blob(stmt_, i); }

 private:
  sqlite3_stmt* stmt_;
};

// The right to write, for one transaction at a time in this process. A semaphore rather than a
// mutex: the group writer's transaction may begin on one request's thread and commit on another's.
using WriteGate = std::binary_semaphore;

// The file holds the token-signing and payment processor secrets: a new one is made readable and
// writable by its owner only, whatever the umask (SQLite would make it 0644 less the umask, and
// gives its -wal and -shm files the mode of the database file). An existing file keeps the mode
// its owner gave it.
void CreateOwnerOnly(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return;
    throw StoreError("cannot create database " + path + ": " + std::strerror(errno));
  }
  const bool set = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  if (!set) throw StoreError("cannot make database " + path + " private: " + std::strerror(errno));
}

// The PRAGMA synchronous level of a server setting; only the two levels that keep a WAL file
// consistent are accepted.
const char* SynchronousPragma(const std::string& level) {
  if (level == "full") return "PRAGMA synchronous=FULL";
  if (level == "normal") return "PRAGMA synchronous=NORMAL";
  throw StoreError("unknown SQLite synchronous setting '" + level + "' (expected full or normal)");
}

class SqliteConnection final : public Connection {
 public:
  SqliteConnection(const std::string& path, WriteGate& write_gate, const char* synchronous) : write_gate_(write_gate) {
    const int rc =
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      throw StoreError("cannot open database " + path + ": " + message);
    }
    sqlite3_busy_timeout(db_, 10000);
    sqlite3_extended_result_codes(db_, 1);
    // Before anything reads an index built with them: the migrations and every statement name them.
    try {
      RegisterCollations(db_);
    } catch (const StoreError&) {
      sqlite3_close(db_);
      throw;
    }
    // Switching a new file to WAL takes an exclusive lock without consulting the busy handler:
    // two processes opening the same new file at once must retry.
    for (int attempt = 0;; ++attempt) {
      try {
        Exec("PRAGMA journal_mode=WAL");
        break;
      } catch (const StoreError&) {
        if (attempt == 100 || (sqlite3_errcode(db_) & 0xff) != SQLITE_BUSY) throw;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    Exec(synchronous);
    Exec("PRAGMA foreign_keys=ON");
    // LIKE tells capitals apart, as it does on PostgreSQL; case-blind matching says so with lower().
    Exec("PRAGMA case_sensitive_like=ON");
    // Large reads (a year of sales) come from mapped pages shared by every connection.
    Exec("PRAGMA mmap_size=1073741824");
    Exec("PRAGMA cache_size=-16384");
    // A write request's savepoint keeps the pages it changes in a statement journal; on disk that
    // is a temporary file created, written and deleted for every sale.
    Exec("PRAGMA temp_store=MEMORY");
    // The database's checkpointer thread keeps the log short; a writer steps in only if it falls
    // far behind.
    Exec("PRAGMA wal_autocheckpoint=16384");
    // Once a checkpoint has caught up, a log that a burst made long is cut back to this size.
    Exec("PRAGMA journal_size_limit=8388608");
  }

  ~SqliteConnection() override {
    for (auto& [sql, cached] : statements_) sqlite3_finalize(cached.stmt);
    for (sqlite3_stmt* stmt : controls_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }

  Result query(std::string_view sql, std::span<const Param> params) override {
    const Cached& cached = Prepare(sql);
    sqlite3_stmt* stmt = cached.stmt;
    struct Reset {
      sqlite3_stmt* s;
      ~Reset() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
      }
    } reset{stmt};
    Bind(cached, params);

    Result result;
    const int columns = sqlite3_column_count(stmt);
    auto names = std::make_shared<std::vector<std::string>>();
    names->reserve(static_cast<size_t>(columns));
    for (int i = 0; i < columns; ++i) names->emplace_back(sqlite3_column_name(stmt, i));
    result.columns = names;
    for (;;) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) Fail(db_, rc);
      std::vector<Value> values;
      values.reserve(static_cast<size_t>(columns));
      for (int i = 0; i < columns; ++i) values.push_back(Read(stmt, i));
      result.rows.emplace_back(result.columns, std::move(values));
    }
    result.changes = sqlite3_changes64(db_);
    return result;
  }

  void each(std::string_view sql, std::span<const Param> params,
            const std::function<void(const Cursor&)>& row) override {
    const Cached& cached = Prepare(sql);
    sqlite3_stmt* stmt = cached.stmt;
    struct Reset {
      sqlite3_stmt* s;
      ~Reset() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
      }
    } reset{stmt};
    Bind(cached, params);
    const StatementCursor cursor(stmt);
    for (;;) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) Fail(db_, rc);
      row(cursor);
    }
  }

  // An index in es_sort or es_ci_ai order keeps the order of the ICU rules that built it; after an
  // ICU upgrade SQLite would search it by the new rules and miss rows. The file's user_version
  // (used for nothing else) names the rules that built them, and a change rebuilds them once.
  void KeepCollatedIndexesInOrder() {
    const int64_t rules = CollationVersion();
    if (query("PRAGMA user_version", {}).rows.at(0).integer(0) == rules) return;
    Transaction tx(*this, Transaction::Mode::kWrite);
    if (query("PRAGMA user_version", {}).rows.at(0).integer(0) != rules) {
      Exec(("REINDEX " + std::string(kSortCollation)).c_str());
      Exec(("REINDEX " + std::string(kMatchCollation)).c_str());
      Exec(("PRAGMA user_version = " + std::to_string(rules)).c_str());
    }
    tx.commit();
  }

  // Writers of this process queue at the gate before taking SQLite's write lock: SQLite's own busy
  // handler polls with growing sleeps, which under contention costs far more than the writes.
  // Other processes on the same file still meet the busy timeout.
  void begin(bool write) override {
    if (!write) {
      Control(kBegin);
      return;
    }
    write_gate_.acquire();
    try {
      Control(kBeginImmediate);
    } catch (...) {
      write_gate_.release();
      throw;
    }
    writing_ = true;
  }
  void commit() override {
    Control(kCommit);
    LeaveGate();
  }
  void rollback() override {
    struct Leave {
      SqliteConnection* c;
      ~Leave() { c->LeaveGate(); }
    } leave{this};
    if (!sqlite3_get_autocommit(db_)) Control(kRollback);
  }

  // Transaction control that every write runs, prepared once per connection: parsing it again on
  // each call cost more than running it.
  enum ControlStatement { kBegin, kBeginImmediate, kCommit, kRollback, kSavepoint, kRelease, kRollbackTo, kControls };
  void Control(ControlStatement which) {
    static constexpr const char* kText[kControls] = {"BEGIN",
                                                     "BEGIN IMMEDIATE",
                                                     "COMMIT",
                                                     "ROLLBACK",
                                                     "SAVEPOINT write_request",
                                                     "RELEASE write_request",
                                                     "ROLLBACK TO write_request"};
    sqlite3_stmt*& stmt = controls_[which];
    if (!stmt && sqlite3_prepare_v3(db_, kText[which], -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
      ThrowExecError(sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
    }
    if (sqlite3_step(stmt) != SQLITE_DONE) {
      const std::string message = sqlite3_errmsg(db_);
      const int extended = sqlite3_extended_errcode(db_);
      sqlite3_reset(stmt);
      ThrowExecError(message, extended);
    }
    sqlite3_reset(stmt);
  }

  bool in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }
  sqlite3* handle() const { return db_; }

  void Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : "unknown error";
      sqlite3_free(error);
      ThrowExecError(message, sqlite3_extended_errcode(db_));
    }
  }

 private:
  [[noreturn]] static void ThrowExecError(const std::string& message, int extended) {
    if (extended == SQLITE_CONSTRAINT_UNIQUE || extended == SQLITE_CONSTRAINT_PRIMARYKEY)
      throw UniqueViolation(message);
    throw StoreError(message);
  }

  void LeaveGate() {
    if (writing_) {
      writing_ = false;
      write_gate_.release();
    }
  }

  // A prepared statement and where its `$1`, `$2`… sit among SQLite's parameters (0 where the text
  // lacks one), found once rather than by name on every bind.
  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    std::vector<int> positions;
  };
  // Looks the text up without copying it.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  const Cached& Prepare(std::string_view sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    // SQLite has no row locks: its write transactions run one at a time, which is the lock. A
    // statement written for PostgreSQL's `SELECT … FOR UPDATE` runs here without the clause, so
    // one constant serves both engines.
    std::string_view text = sql;
    constexpr std::string_view kForUpdate = " FOR UPDATE";
    if (text.size() >= kForUpdate.size() && text.substr(text.size() - kForUpdate.size()) == kForUpdate) {
      text.remove_suffix(kForUpdate.size());
    }
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(db_, text.data(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &tail) !=
        SQLITE_OK) {
      Fail(db_, SQLITE_ERROR);
    }
    Cached cached{stmt, {}};
    const int count = sqlite3_bind_parameter_count(stmt);
    for (int n = 1; n <= count; ++n) {
      cached.positions.push_back(sqlite3_bind_parameter_index(stmt, ("$" + std::to_string(n)).c_str()));
    }
    return statements_.emplace(std::string(sql), std::move(cached)).first->second;
  }

  // `$N` placeholders are SQLite named parameters: bind each by its name so the order of first
  // appearance in the text does not matter.
  void Bind(const Cached& cached, std::span<const Param> params) {
    sqlite3_stmt* stmt = cached.stmt;
    if (cached.positions.size() != params.size()) {
      throw StoreError("statement expects " + std::to_string(cached.positions.size()) + " parameters, got " +
                       std::to_string(params.size()));
    }
    for (size_t n = 0; n < params.size(); ++n) {
      const int index = cached.positions[n];
      if (index == 0) throw StoreError("statement has no parameter $" + std::to_string(n + 1));
      int rc = SQLITE_OK;
      std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>)
              rc = sqlite3_bind_null(stmt, index);
            else if constexpr (std::is_same_v<T, int64_t>)
              rc = sqlite3_bind_int64(stmt, index, v);
            else if constexpr (std::is_same_v<T, double>)
              rc = sqlite3_bind_double(stmt, index, v);
            else if constexpr (std::is_same_v<T, bool>)
              rc = sqlite3_bind_int64(stmt, index, v ? 1 : 0);
            // Blobs and texts are not copied: the caller's parameters outlive the statement's run,
            // and its bindings are cleared before `query` or `each` returns. `data()` is never
            // null, so an empty value binds as an empty blob or text rather than a null.
            else if constexpr (std::is_same_v<T, Bytes>)
              rc = sqlite3_bind_blob64(stmt, index, v.data.data(), v.data.size(), SQLITE_STATIC);
            else
              rc = sqlite3_bind_text(stmt, index, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
          },
          params[n]);
      if (rc != SQLITE_OK) Fail(db_, rc);
    }
  }

  static Value Read(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
      case SQLITE_INTEGER:
        return static_cast<int64_t>(sqlite3_column_int64(stmt, i));
      case SQLITE_FLOAT:
        return sqlite3_column_double(stmt, i);
      case SQLITE_NULL:
        return nullptr;
      case SQLITE_BLOB:
        return Blob(stmt, i);
      default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
      }
    }
  }

  WriteGate& write_gate_;
  bool writing_ = false;
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, Cached, TextHash, std::equal_to<>> statements_;
  sqlite3_stmt* controls_[kControls] = {};
};

// Copies the write-ahead log back into the database file on its own thread and connection, so
// that no request pays for a checkpoint inside its write transaction (the writer would hold the
// write lock meanwhile, and every other writer would wait). It looks every quarter second, and at
// once when a commit reports a log of more than `kNudgePages`.
class Checkpointer {
 public:
  static constexpr int kNudgePages = 1000;  // about 4 MiB of log
  // About 16 MiB. Under a steady load the checkpointer never quite catches up (new pages arrive
  // while it copies) and readers keep using the log's last pages, so the log never starts over
  // from its beginning and only grows; at this length the writer copies what is left itself.
  static constexpr int kWriterSteps = 4096;

  explicit Checkpointer(const std::string& path) : thread_([this, path] { Run(path); }) {}
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;
  ~Checkpointer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  // Installed as the WAL hook of every connection of the database: it replaces SQLite's automatic
  // checkpoint, which would run inside the committing writer's turn.
  static int OnCommit(void* self, sqlite3* db, const char* name, int pages) {
    auto* checkpointer = static_cast<Checkpointer*>(self);
    if (pages >= kWriterSteps) {
      // Waits for the readers of older pages (a few milliseconds) so that the next write starts the
      // log over; the other writers of this process wait meanwhile, as they do for any commit.
      // A checkpoint under way makes SQLite refuse this one at once: while the log is not too
      // long the writer leaves it to a later commit rather than wait for the checkpointer's pass
      // (up to 20 ms on a busy machine); past that it waits, or the log would keep growing.
      std::unique_lock pass(checkpointer->pass_, std::defer_lock);
      if (pages < kWriterSteps + kWriterSteps / 4) {
        if (!pass.try_lock()) return SQLITE_OK;
      } else {
        pass.lock();
      }
      sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
    } else if (pages >= kNudgePages) {
      checkpointer->Nudge();
    }
    return SQLITE_OK;
  }

 private:
  void Nudge() {
    {
      std::lock_guard lock(mutex_);
      if (nudged_) return;
      nudged_ = true;
    }
    wake_.notify_one();
  }

  void Run(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return;
    }
    sqlite3_busy_timeout(db, 1000);
    // A connection that never read the file has not opened its log either, and every checkpoint
    // it asks for does nothing: read the schema once (its indexes name our collations).
    try {
      RegisterCollations(db);
    } catch (const StoreError&) {
    }
    sqlite3_exec(db, "SELECT COUNT(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stop_ || nudged_; });
      if (stop_) break;
      nudged_ = false;
      lock.unlock();
      {
        std::lock_guard pass(pass_);
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      }
      lock.lock();
    }
    sqlite3_close(db);
  }

  std::mutex mutex_;
  std::mutex pass_;  // held while a checkpoint of this process runs
  std::condition_variable wake_;
  bool stop_ = false;
  bool nudged_ = false;
  std::thread thread_;
};

// The one writer of the file. Write requests take turns in arrival order on one connection; each
// runs inside the transaction that the first of them began (every one after the first in a
// savepoint of its own), and the last one in line (nobody else waiting, or the group full) commits
// for all. Only then does any of them answer: a request refused or failed with an engine error was
// rolled back to its savepoint (the first, with the whole transaction, which held only its work)
// and answers its error; the others answer what their work returned. One disk flush thus serves
// every sale that arrived while the one before it was being written, and a lone client commits
// right after its own work, as it would without the group. With a `flush`, the commit does not
// wait for the disk: the next group takes the turn at once and this one answers once the log
// flush that covers its commit is done.
class GroupWriter {
 public:
  GroupWriter(std::unique_ptr<SqliteConnection> conn, LogFlush* flush) : conn_(std::move(conn)), flush_(flush) {}

  void Run(const std::function<void(Tx&)>& work) {
    Request me(&work);
    std::unique_lock lock(mutex_);
    if (turn_taken_) {
      queue_.push_back(&me);
    } else {
      turn_taken_ = true;
      me.state = State::kTurn;
    }
    for (;;) {
      me.ready.wait(lock, [&] { return me.state != State::kQueued && me.state != State::kRan; });
      if (me.state == State::kAnswered) {
        if (me.error) std::rethrow_exception(me.error);
        return;
      }
      lock.unlock();
      TakeTurn(me);
      lock.lock();
    }
  }

  size_t waiting() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  static constexpr size_t kMaxGroup = 64;

  enum class State {
    kQueued,    // waits for its turn
    kTurn,      // runs its work now (or again, if its group was lost)
    kRan,       // ran; waits for its group's commit
    kAnswered,  // committed (or failed for good): `error` or the work's own answer goes back
  };
  struct Request {
    explicit Request(const std::function<void(Tx&)>* w) : work(w) {}
    const std::function<void(Tx&)>* work;
    State state = State::kQueued;
    std::exception_ptr error;
    std::condition_variable ready;
  };

  // Runs one request's work while it holds the turn, then hands the turn on or commits.
  void TakeTurn(Request& me) {
    me.error = nullptr;
    if (!open_) {
      try {
        conn_->begin(true);
        open_ = true;
      } catch (...) {
        std::lock_guard lock(mutex_);
        Answer(me, std::current_exception());
        HandOn();
        return;
      }
    }
    bool lost = false;  // the transaction itself ended: what the group wrote is gone
    // The first request of a transaction has nothing before it to protect: it runs without a
    // savepoint (whose release alone costs a lone sale a tenth of its work), and its failure rolls
    // back the whole transaction, which holds nothing else. Whoever queued meanwhile has not run
    // yet and begins a new one.
    const bool first = group_.empty();
    try {
      if (!first) conn_->Control(SqliteConnection::kSavepoint);
      Tx tx(*conn_);
      (*me.work)(tx);
      if (!first) conn_->Control(SqliteConnection::kRelease);
    } catch (...) {
      me.error = std::current_exception();
      if (first || !conn_->in_transaction()) {
        lost = true;
      } else {
        try {
          conn_->Control(SqliteConnection::kRollbackTo);
          conn_->Control(SqliteConnection::kRelease);
        } catch (...) {
          lost = true;
        }
      }
    }
    if (!conn_->in_transaction()) lost = true;
    if (lost) {
      Abandon();
      std::lock_guard lock(mutex_);
      // The requests that ran before this one did nothing wrong: they run again, first in line.
      for (auto it = group_.rbegin(); it != group_.rend(); ++it) {
        (*it)->state = State::kQueued;
        queue_.push_front(*it);
      }
      group_.clear();
      Answer(me, me.error ? me.error
                          : std::make_exception_ptr(StoreError("a write ended its transaction before its commit")));
      HandOn();
      return;
    }
    std::unique_lock lock(mutex_);
    me.state = State::kRan;
    group_.push_back(&me);
    if (!queue_.empty() && group_.size() < kMaxGroup) {
      HandOn();
      return;
    }
    lock.unlock();
    std::exception_ptr failed;
    uint64_t ticket = 0;
    try {
      conn_->commit();
      open_ = false;
      if (flush_) ticket = flush_->Committed();
    } catch (...) {
      failed = std::current_exception();
      Abandon();
    }
    lock.lock();
    std::vector<Request*> group;
    group.swap(group_);
    HandOn();
    if (ticket != 0) {
      lock.unlock();
      failed = flush_->WaitDurable(ticket);
      lock.lock();
    }
    for (Request* r : group) Answer(*r, failed ? failed : r->error);
  }

  void Abandon() {
    try {
      conn_->rollback();
    } catch (...) {
    }
    open_ = false;
  }

  // Under `mutex_`.
  static void Answer(Request& r, std::exception_ptr error) {
    r.error = std::move(error);
    r.state = State::kAnswered;
    r.ready.notify_one();
  }
  void HandOn() {
    if (queue_.empty()) {
      turn_taken_ = false;
      return;
    }
    Request* next = queue_.front();
    queue_.pop_front();
    next->state = State::kTurn;
    next->ready.notify_one();
  }

  std::unique_ptr<SqliteConnection> conn_;
  LogFlush* const flush_;
  bool open_ = false;  // touched only by the request holding the turn
  mutable std::mutex mutex_;
  std::deque<Request*> queue_;
  std::vector<Request*> group_;
  bool turn_taken_ = false;
};

class SqliteDatabase final : public Database {
 public:
  SqliteDatabase(std::string path, const OpenOptions& options)
      : path_(std::move(path)), synchronous_(SynchronousPragma(options.sqlite_synchronous)) {
    // Every write goes through the group writer: with FULL it flushes the log itself, after the
    // commit, so that the next group need not wait for the disk.
    if (options.sqlite_synchronous == "full") log_flush_ = std::make_unique<LogFlush>(path_ + "-wal");
    const auto parent = std::filesystem::path(path_).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    CreateOwnerOnly(path_);
    auto first = std::make_unique<SqliteConnection>(path_, write_gate_, synchronous_);  // fail early on a bad path
    first->KeepCollatedIndexesInOrder();
    checkpointer_ = std::make_unique<Checkpointer>(path_);
    WatchLog(*first);
    idle_.push_back(std::move(first));
    writer_ = std::make_unique<GroupWriter>(NewConnection(log_flush_ ? SynchronousPragma("normal") : synchronous_),
                                            log_flush_.get());
  }

  Lease acquire() override {
    std::unique_lock lock(mutex_);
    if (!idle_.empty()) {
      auto conn = std::move(idle_.back());
      idle_.pop_back();
      return Lease(this, std::move(conn));
    }
    lock.unlock();
    return Lease(this, NewConnection());
  }

  std::string engine() const override { return "sqlite"; }
  size_t WaitingWrites() const override { return writer_->waiting(); }

 protected:
  void release(std::unique_ptr<Connection> conn) override {
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdle) idle_.push_back(std::move(conn));
  }
  void RunWrite(const std::function<void(Tx&)>& work) override { writer_->Run(work); }

 private:
  static constexpr size_t kMaxIdle = 32;

  std::unique_ptr<SqliteConnection> NewConnection() { return NewConnection(synchronous_); }
  std::unique_ptr<SqliteConnection> NewConnection(const char* synchronous) {
    auto conn = std::make_unique<SqliteConnection>(path_, write_gate_, synchronous);
    WatchLog(*conn);
    return conn;
  }
  void WatchLog(SqliteConnection& conn) {
    sqlite3_wal_hook(conn.handle(), &Checkpointer::OnCommit, checkpointer_.get());
  }

  std::string path_;
  const char* synchronous_;
  WriteGate write_gate_{1};  // declared before the connections that refer to it
  std::mutex mutex_;
  std::unique_ptr<Checkpointer> checkpointer_;  // outlives the connections whose commits nudge it
  std::unique_ptr<LogFlush> log_flush_;         // outlives the writer that waits on it
  std::vector<std::unique_ptr<Connection>> idle_;
  std::unique_ptr<GroupWriter> writer_;
};

}  // namespace

std::unique_ptr<Database> OpenSqlite(const std::string& path, const OpenOptions& options) {
  return std::make_unique<SqliteDatabase>(path, options);
}

}  // namespace tendalia::store
