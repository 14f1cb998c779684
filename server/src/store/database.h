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
#include <variant>
#include <vector>

namespace tendalia::store {

// A bound parameter. Booleans are stored as 0/1 integers in SQLite.
using Param = std::variant<std::nullptr_t, int64_t, double, std::string, bool>;
// A column value as read back.
using Value = std::variant<std::nullptr_t, int64_t, double, std::string>;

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

// One row while a statement steps, read in place: for large answers that are written straight out.
class Cursor {
 public:
  virtual ~Cursor() = default;
  virtual bool is_null(int i) const = 0;
  virtual std::string_view text(int i) const = 0;
  virtual int64_t integer(int i) const = 0;
  virtual double real(int i) const = 0;
  bool boolean(int i) const { return integer(i) != 0; }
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

class Database {
 public:
  virtual ~Database() = default;

  // `sqlite:PATH` or a `postgresql://` address.
  static std::unique_ptr<Database> Open(const std::string& url);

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

 protected:
  virtual void release(std::unique_ptr<Connection> conn) = 0;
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

}  // namespace tendalia::store
