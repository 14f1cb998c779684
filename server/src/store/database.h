#pragma once
// The store: one interface over the embedded SQLite file and (for several machines) PostgreSQL.
// Statements are constants with `$1`, `$2`… placeholders; values are always bound, never spliced.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace tendalia::store {

// Binary content (pictures), a kind of its own so that it is never taken for text: SQLite keeps it
// as a BLOB and PostgreSQL as bytea, and a NUL or a byte that is not UTF-8 is only data there.
struct Bytes {
  std::string data;
  bool operator==(const Bytes&) const = default;
};

// A bound parameter. Booleans are stored as 0/1 integers in SQLite.
using Param = std::variant<std::nullptr_t, int64_t, double, std::string, bool, Bytes>;
// A text that may be missing, bound as NULL when it is.
inline Param OrNull(const std::optional<std::string>& text) { return text ? Param(*text) : Param(nullptr); }

// A column value as read back.
using Value = std::variant<std::nullptr_t, int64_t, double, std::string, Bytes>;

class Row {
 public:
  using Columns = std::shared_ptr<const std::vector<std::string>>;
  Row(Columns columns, std::vector<Value> values) : columns_(std::move(columns)), values_(std::move(values)) {}
  size_t size() const { return values_.size(); }
  const Value& operator[](size_t i) const { return values_.at(i); }
  const std::string& column(size_t i) const { return columns_->at(i); }
  bool is_null(size_t i) const { return std::holds_alternative<std::nullptr_t>(values_.at(i)); }
  std::string text(size_t i) const;
  std::optional<std::string> optional_text(size_t i) const;
  int64_t integer(size_t i) const;
  double real(size_t i) const;
  bool boolean(size_t i) const { return integer(i) != 0; }
  // A null reads as no bytes. Text reads as its bytes too: a SQLite column keeps whatever kind a
  // value was written with, so a literal in a statement arrives as text.
  Bytes bytes(size_t i) const;

  // The same by column name (the statement's column or its `AS` alias), so that a typed row is
  // mapped by names in one place and survives reordered SELECT lists. Unknown names throw.
  size_t index(std::string_view name) const;
  bool is_null(std::string_view name) const { return is_null(index(name)); }
  std::string text(std::string_view name) const { return text(index(name)); }
  std::optional<std::string> optional_text(std::string_view name) const { return optional_text(index(name)); }
  int64_t integer(std::string_view name) const { return integer(index(name)); }
  double real(std::string_view name) const { return real(index(name)); }
  bool boolean(std::string_view name) const { return boolean(index(name)); }
  Bytes bytes(std::string_view name) const { return bytes(index(name)); }

 private:
  Columns columns_;
  std::vector<Value> values_;
};

struct Result {
  Row::Columns columns;
  std::vector<Row> rows;
  int64_t changes = 0;  // rows inserted, updated or deleted by the statement
};

// Raised for unique and foreign-key violations so callers can answer "duplicate" or a conflict;
// every other database failure is a plain StoreError and ends the request with a 500.
struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct UniqueViolation : StoreError {
  using StoreError::StoreError;
};
struct ForeignKeyViolation : StoreError {
  using StoreError::StoreError;
};
// A serialization failure or deadlock (PostgreSQL): nothing was written, and the whole unit of
// work may run again. `Database::Write` does so; it never reaches a person.
struct RetryableConflict : StoreError {
  using StoreError::StoreError;
};
// A NOT NULL or CHECK constraint refused a value: bad input that slipped past the checks above
// the store, answered as a 400 rather than a 500.
struct ConstraintViolation : StoreError {
  using StoreError::StoreError;
};

// One row while a statement steps, read in place: for large answers that are written straight out.
class Cursor {
 public:
  virtual ~Cursor() = default;
  virtual bool is_null(int i) const = 0;
  virtual std::string_view text(int i) const = 0;
  virtual int64_t integer(int i) const = 0;
  virtual double real(int i) const = 0;
  bool boolean(int i) const { return integer(i) != 0; }
  virtual Bytes bytes(int i) const = 0;
};

class Connection {
 public:
  virtual ~Connection() = default;
  // Calls `row` for each result row without collecting them.
  virtual void each(std::string_view sql, std::span<const Param> params,
                    const std::function<void(const Cursor&)>& row) = 0;
  void each(std::string_view sql, std::initializer_list<Param> params, const std::function<void(const Cursor&)>& row) {
    each(sql, std::span<const Param>(params.begin(), params.size()), row);
  }
  virtual Result query(std::string_view sql, std::span<const Param> params) = 0;
  Result query(std::string_view sql, std::initializer_list<Param> params = {}) {
    return query(sql, std::span<const Param>(params.begin(), params.size()));
  }
  virtual void begin(bool write) = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
};

// The statements of one unit of work, inside a transaction the store owns: a procedure never
// begins, commits or rolls back by hand, so the store may retry the work or group several
// waiting writes into one commit.
class Tx {
 public:
  explicit Tx(Connection& conn) : conn_(conn) {}
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;
  Result query(std::string_view sql, std::span<const Param> params) { return conn_.query(sql, params); }
  Result query(std::string_view sql, std::initializer_list<Param> params = {}) { return conn_.query(sql, params); }
  void each(std::string_view sql, std::span<const Param> params, const std::function<void(const Cursor&)>& row) {
    conn_.each(sql, params, row);
  }
  void each(std::string_view sql, std::initializer_list<Param> params, const std::function<void(const Cursor&)>& row) {
    conn_.each(sql, params, row);
  }
  Connection& connection() { return conn_; }

 private:
  Connection& conn_;
};

// How a database is opened, beyond its address.
struct OpenOptions {
  // When SQLite tells the disk to keep a commit: "full" (every commit is on disk before it is
  // acknowledged) or "normal" (a power loss may take back the last commits, never consistency).
  std::string sqlite_synchronous = "full";
};

class Database {
 public:
  virtual ~Database() = default;

  // `sqlite:PATH` or a `postgresql://` address.
  static std::unique_ptr<Database> Open(const std::string& url, const OpenOptions& options = {});

  class Lease {
   public:
    Lease(Database* owner, std::unique_ptr<Connection> conn) : owner_(owner), conn_(std::move(conn)) {}
    Lease(Lease&&) = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (conn_) owner_->release(std::move(conn_));
    }
    Connection& operator*() { return *conn_; }
    Connection* operator->() { return conn_.get(); }

   private:
    Database* owner_;
    std::unique_ptr<Connection> conn_;
  };

  // A connection for this thread's work; returned to the pool when the lease ends.
  virtual Lease acquire() = 0;
  virtual std::string engine() const = 0;

  // Runs `work(Tx&)` in a write transaction and commits it; an exception rolls it back and
  // propagates. On a serialization failure or deadlock the whole work runs again (a few times,
  // with a short random pause), so it must have no effect outside the database: mail goes
  // through the outbox table, files are written before or after.
  // The work may share its transaction with other writes that waited meanwhile (SQLite groups
  // them under one commit, each in a savepoint of its own): it returns, or its exception reaches
  // the caller, only once that transaction is committed, so whatever follows `Write` may tell the
  // world.
  template <class Work>
  auto Write(Work&& work) -> std::invoke_result_t<Work&, Tx&> {
    using Answer = std::invoke_result_t<Work&, Tx&>;
    if constexpr (std::is_void_v<Answer>) {
      RunWrite([&](Tx& tx) { work(tx); });
    } else {
      std::optional<Answer> answer;
      RunWrite([&](Tx& tx) { answer.emplace(work(tx)); });
      return std::move(*answer);
    }
  }
  // Runs `work(Tx&)` in a read transaction: one consistent view of the data.
  template <class Work>
  auto Read(Work&& work) -> std::invoke_result_t<Work&, Tx&> {
    return Run(false, work);
  }

  // Write requests waiting for their turn at the writer right now (SQLite); 0 where each write
  // runs on a connection of its own.
  virtual size_t WaitingWrites() const { return 0; }

 protected:
  virtual void release(std::unique_ptr<Connection> conn) = 0;
  // One write transaction per call, run again on a retryable conflict.
  virtual void RunWrite(const std::function<void(Tx&)>& work) { Run(true, work); }

 private:
  static constexpr int kMaxAttempts = 8;
  static void PauseBeforeRetry(int attempt);

  template <class Work>
  auto Run(bool write, Work& work) -> std::invoke_result_t<Work&, Tx&>;
};

// A visible transaction: begun on construction, rolled back unless `commit()` was called.
// Write transactions take the write lock at once, so concurrent writers queue instead of failing.
class Transaction {
 public:
  enum class Mode { kRead, kWrite };
  Transaction(Connection& conn, Mode mode) : conn_(conn) { conn_.begin(mode == Mode::kWrite); }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    if (!done_) {
      try {
        conn_.rollback();
      } catch (...) {
      }
    }
  }
  void commit() {
    conn_.commit();
    done_ = true;
  }

 private:
  Connection& conn_;
  bool done_ = false;
};

template <class Work>
auto Database::Run(bool write, Work& work) -> std::invoke_result_t<Work&, Tx&> {
  for (int attempt = 1;; ++attempt) {
    try {
      auto conn = acquire();
      Transaction transaction(*conn, write ? Transaction::Mode::kWrite : Transaction::Mode::kRead);
      Tx tx(*conn);
      if constexpr (std::is_void_v<std::invoke_result_t<Work&, Tx&>>) {
        work(tx);
        transaction.commit();
        return;
      } else {
        auto result = work(tx);
        transaction.commit();
        return result;
      }
    } catch (const RetryableConflict&) {
      if (attempt == kMaxAttempts) throw;
    }
    PauseBeforeRetry(attempt);
  }
}

}  // namespace tendalia::store
