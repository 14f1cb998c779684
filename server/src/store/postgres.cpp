#include "store/postgres.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tendalia::store {
namespace {

// Built-in type OIDs (pg_type.dat); they never change between versions.
constexpr Oid kBoolOid = 16;
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kNumericOid = 1700;

constexpr size_t kDefaultPoolSize = 16;
// Statements built from a request (table filters, `IN` lists) are prepared too; past this many a
// connection starts its cache afresh rather than growing without end.
constexpr size_t kMaxPreparedStatements = 500;
// A request that cannot get a connection in this time fails instead of hanging its thread.
constexpr auto kLeaseWait = std::chrono::seconds(30);

struct ClearResult {
  void operator()(PGresult* result) const { PQclear(result); }
};
using ResultPtr = std::unique_ptr<PGresult, ClearResult>;

// The server's own words for the failure, without the statement: messages end in logs, and the
// text of a statement is nobody's business there.
[[noreturn]] void Raise(const PGresult* result, PGconn* conn) {
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string message = primary ? primary : PQerrorMessage(conn);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  const std::string_view code = state ? state : "";
  if (code == "23505") throw UniqueViolation(message);
  if (code == "23503") throw ForeignKeyViolation(message);
  if (code == "23502" || code == "23514") throw ConstraintViolation(message);
  if (code == "40001" || code == "40P01") throw RetryableConflict(message);
  throw StoreError(message);
}

std::optional<int64_t> WholeNumber(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// `numeric` is what SUM and AVG of integers answer: a whole number reads as one, as it does on
// SQLite, so the sum of a column of cents stays exact.
Value Numeric(std::string_view text) {
  const auto point = text.find('.');
  const auto whole = text.substr(0, point);
  if (point == std::string_view::npos || text.find_first_not_of('0', point + 1) == std::string_view::npos) {
    if (const auto n = WholeNumber(whole)) return *n;
  }
  return std::strtod(std::string(text).c_str(), nullptr);
}

// Results come back in text form, bytea included: asking libpq for binary results is all or
// nothing for a statement, and would make every number and date of it ours to decode. The text
// form of bytea is `\x` and hex digits (or the older escape form, if a server is set to answer
// so); libpq's own decoder reads both.
Bytes Unescape(const char* data) {
  size_t length = 0;
  unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(data), &length);
  if (!raw) throw StoreError("a binary value could not be read");
  Bytes bytes{std::string(reinterpret_cast<const char*>(raw), length)};
  PQfreemem(raw);
  return bytes;
}

// A column value in the store's kinds; `data` is the text form libpq hands out, which always
// ends in a NUL.
Value Convert(Oid type, const char* data, int length) {
  const std::string_view text(data, static_cast<size_t>(length));
  switch (type) {
    case kBoolOid:
      return int64_t{text == "t"};
    case kByteaOid:
      return Unescape(data);
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
      if (const auto n = WholeNumber(text)) return *n;
      return std::string(text);
    case kFloat4Oid:
    case kFloat8Oid:
      return std::strtod(data, nullptr);
    case kNumericOid:
      return Numeric(text);
    default:
      return std::string(text);
  }
}

int64_t AsInteger(const Value& v) {
  if (const auto* n = std::get_if<int64_t>(&v)) return *n;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
  if (const auto* s = std::get_if<std::string>(&v)) return WholeNumber(*s).value_or(0);
  return 0;
}

double AsReal(const Value& v) {
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* n = std::get_if<int64_t>(&v)) return static_cast<double>(*n);
  if (const auto* s = std::get_if<std::string>(&v)) return std::strtod(s->c_str(), nullptr);
  return 0;
}

// Parameters travel as text with no declared type, so the server gives each the type its place
// in the statement asks for (a bigint column, a text comparison, a LIMIT); booleans are declared,
// since their text form means nothing to a bigint. Bytes travel in binary form, declared bytea:
// their length is given, so a NUL is data, and nothing is escaped or doubled in size. They are
// not copied: `params` outlives the statement it is bound to.
class Bound {
 public:
  explicit Bound(std::span<const Param> params) {
    texts_.reserve(params.size());
    raw_.reserve(params.size());
    for (const auto& param : params) {
      std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
              Add(std::nullopt, 0);
            } else if constexpr (std::is_same_v<T, int64_t>) {
              Add(std::to_string(v), 0);
            } else if constexpr (std::is_same_v<T, double>) {
              char buffer[32];
              const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v);
              Add(std::string(buffer, error == std::errc() ? end : buffer), 0);
            } else if constexpr (std::is_same_v<T, bool>) {
              Add(std::string(v ? "true" : "false"), kBoolOid);
            } else if constexpr (std::is_same_v<T, Bytes>) {
              Add(std::nullopt, kByteaOid, &v.data);
            } else {
              // libpq sends text parameters up to their first NUL; the rest would vanish silently.
              if (v.find('\0') != std::string::npos) throw ConstraintViolation("text with a NUL character");
              Add(v, 0);
            }
          },
          param);
    }
    for (size_t i = 0; i < texts_.size(); ++i) {
      if (raw_[i]) {
        if (raw_[i]->size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
          throw ConstraintViolation("a binary value too large to send");
        }
        values_.push_back(raw_[i]->data());  // never null, so an empty value is not a NULL
        lengths_.push_back(static_cast<int>(raw_[i]->size()));
        formats_.push_back(1);
      } else {
        values_.push_back(texts_[i] ? texts_[i]->c_str() : nullptr);
        lengths_.push_back(0);
        formats_.push_back(0);
      }
    }
  }
  int count() const { return static_cast<int>(values_.size()); }
  const Oid* types() const { return types_.data(); }
  const char* const* values() const { return values_.data(); }
  const int* lengths() const { return lengths_.data(); }
  const int* formats() const { return formats_.data(); }

 private:
  void Add(std::optional<std::string> text, Oid type, const std::string* raw = nullptr) {
    texts_.push_back(std::move(text));
    types_.push_back(type);
    raw_.push_back(raw);
  }
  std::vector<std::optional<std::string>> texts_;
  std::vector<const std::string*> raw_;
  std::vector<Oid> types_;
  std::vector<const char*> values_;
  std::vector<int> lengths_;
  std::vector<int> formats_;
};

// Statements run again and again are prepared once per connection; schema changes and other
// one-off statements are not worth a name.
bool Reused(std::string_view sql) {
  const auto start = sql.find_first_not_of(" \t\r\n(");
  if (start == std::string_view::npos) return false;
  for (std::string_view verb : {"SELECT", "INSERT", "UPDATE", "DELETE", "WITH"}) {
    if (sql.size() - start < verb.size()) continue;
    bool same = true;
    for (size_t i = 0; i < verb.size() && same; ++i) same = (sql[start + i] & ~0x20) == verb[i];
    if (same) return true;
  }
  return false;
}

// The current row of a statement read in single-row mode.
class RowCursor final : public Cursor {
 public:
  void set(const PGresult* result) { result_ = result; }
  bool is_null(int i) const override { return PQgetisnull(result_, 0, i) != 0; }
  std::string_view text(int i) const override {
    return {PQgetvalue(result_, 0, i), static_cast<size_t>(PQgetlength(result_, 0, i))};
  }
  int64_t integer(int i) const override { return is_null(i) ? 0 : AsInteger(Read(i)); }
  double real(int i) const override { return is_null(i) ? 0 : AsReal(Read(i)); }
  Bytes bytes(int i) const override {
    if (is_null(i)) return {};
    if (PQftype(result_, i) == kByteaOid) return Unescape(PQgetvalue(result_, 0, i));
    return Bytes{std::string(text(i))};
  }

 private:
  Value Read(int i) const {
    return Convert(PQftype(result_, i), PQgetvalue(result_, 0, i), PQgetlength(result_, 0, i));
  }
  const PGresult* result_ = nullptr;
};

class PostgresConnection final : public Connection {
 public:
  explicit PostgresConnection(const std::string& conninfo) {
    // Later entries override what the address says: the server must speak UTF-8 to us.
    const char* keys[] = {"dbname", "client_encoding", "application_name", nullptr};
    const char* values[] = {conninfo.c_str(), "UTF8", "tendalia-server", nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      std::string message = conn_ ? PQerrorMessage(conn_) : "out of memory";
      while (!message.empty() && message.back() == '\n') message.pop_back();
      PQfinish(conn_);
      throw StoreError("cannot connect to PostgreSQL: " + message);
    }
    // Notices ("already exists, skipping") are for people at a console, not a server's log.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // Timestamps are written as UTC text by the program; whatever the server derives from a
    // clock must agree with them.
    Exec("SET TIME ZONE 'UTC'");
  }
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;
  ~PostgresConnection() override { PQfinish(conn_); }

  Result query(std::string_view sql, std::span<const Param> params) override {
    const Bound bound(params);
    const std::string* name = Prepared(sql, bound);
    ResultPtr res(
        name ? PQexecPrepared(conn_, name->c_str(), bound.count(), bound.values(), bound.lengths(), bound.formats(), 0)
             : PQexecParams(conn_, std::string(sql).c_str(), bound.count(), bound.types(), bound.values(),
                            bound.lengths(), bound.formats(), 0));
    Check(res.get());

    Result result;
    const int columns = PQnfields(res.get());
    auto names = std::make_shared<std::vector<std::string>>();
    names->reserve(static_cast<size_t>(columns));
    std::vector<Oid> types;
    for (int c = 0; c < columns; ++c) {
      names->emplace_back(PQfname(res.get(), c));
      types.push_back(PQftype(res.get(), c));
    }
    result.columns = names;
    const int rows = PQntuples(res.get());
    result.rows.reserve(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
      std::vector<Value> row;
      row.reserve(static_cast<size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        if (PQgetisnull(res.get(), r, c)) {
          row.emplace_back(nullptr);
        } else {
          row.push_back(
              Convert(types[static_cast<size_t>(c)], PQgetvalue(res.get(), r, c), PQgetlength(res.get(), r, c)));
        }
      }
      result.rows.emplace_back(result.columns, std::move(row));
    }
    const char* affected = PQcmdTuples(res.get());
    result.changes = affected && *affected ? WholeNumber(affected).value_or(0) : 0;
    return result;
  }

  // Rows arrive one at a time (single-row mode), so a list of a hundred thousand rows never sits
  // whole in memory. The connection is busy until the last row: `row` must not use it.
  void each(std::string_view sql, std::span<const Param> params,
            const std::function<void(const Cursor&)>& row) override {
    const Bound bound(params);
    const std::string* name = Prepared(sql, bound);
    const int sent = name ? PQsendQueryPrepared(conn_, name->c_str(), bound.count(), bound.values(), bound.lengths(),
                                                bound.formats(), 0)
                          : PQsendQueryParams(conn_, std::string(sql).c_str(), bound.count(), bound.types(),
                                              bound.values(), bound.lengths(), bound.formats(), 0);
    if (!sent) Raise(nullptr, conn_);
    PQsetSingleRowMode(conn_);
    RowCursor cursor;
    std::exception_ptr stopped;
    ResultPtr failure;
    while (ResultPtr res{PQgetResult(conn_)}) {
      const auto status = PQresultStatus(res.get());
      if (status == PGRES_SINGLE_TUPLE) {
        if (stopped) continue;
        try {
          cursor.set(res.get());
          row(cursor);
        } catch (...) {
          stopped = std::current_exception();
          Cancel();
        }
      } else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && !failure) {
        failure = std::move(res);
      }
    }
    if (stopped) std::rethrow_exception(stopped);
    if (failure) Check(failure.get());
  }

  // Writes are made safe by their own statements (`x = x + $n`, `ON CONFLICT`, row locks), so
  // they need no more than read committed; a read sees one snapshot from its first statement on.
  void begin(bool write) override {
    Exec(write ? "BEGIN ISOLATION LEVEL READ COMMITTED" : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  }
  void commit() override {
    // COMMIT of a transaction that already failed answers "ROLLBACK" instead of an error.
    if (Exec("COMMIT") != "COMMIT") throw StoreError("the transaction failed earlier and was rolled back");
  }
  void rollback() override {
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE) Exec("ROLLBACK");
  }

  // Ready for the next lease: no transaction left open, and the link to the server alive.
  bool Reusable() {
    if (broken_ || PQstatus(conn_) != CONNECTION_OK) return false;
    if (PQtransactionStatus(conn_) == PQTRANS_IDLE) return true;
    try {
      rollback();
    } catch (const StoreError&) {
      return false;
    }
    return PQtransactionStatus(conn_) == PQTRANS_IDLE;
  }

 private:
  void Check(const PGresult* res) {
    const auto status = PQresultStatus(res);
    if (res && (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)) return;
    if (PQstatus(conn_) != CONNECTION_OK) broken_ = true;
    Raise(res, conn_);
  }

  std::string Exec(const char* sql) {
    ResultPtr res(PQexec(conn_, sql));
    Check(res.get());
    return PQcmdStatus(res.get());
  }

  const std::string* Prepared(std::string_view sql, const Bound& bound) {
    if (!Reused(sql)) return nullptr;
    const std::string text(sql);
    if (const auto it = statements_.find(text); it != statements_.end()) return &it->second;
    if (statements_.size() >= kMaxPreparedStatements) {
      Exec("DEALLOCATE ALL");
      statements_.clear();
    }
    std::string name = "t" + std::to_string(++prepared_);
    ResultPtr res(PQprepare(conn_, name.c_str(), text.c_str(), bound.count(), bound.types()));
    Check(res.get());
    return &statements_.emplace(text, std::move(name)).first->second;
  }

  // Stops a statement whose rows are no longer wanted; if the server cannot be told, the
  // connection is not trusted again.
  void Cancel() {
    PGcancel* cancel = PQgetCancel(conn_);
    char error[256];
    if (!cancel || !PQcancel(cancel, error, sizeof error)) broken_ = true;
    PQfreeCancel(cancel);
  }

  PGconn* conn_ = nullptr;
  bool broken_ = false;
  uint64_t prepared_ = 0;
  std::unordered_map<std::string, std::string> statements_;
};

class PostgresDatabase final : public Database {
 public:
  PostgresDatabase(std::string conninfo, size_t size) : conninfo_(std::move(conninfo)), size_(size) {
    idle_.push_back(std::make_unique<PostgresConnection>(conninfo_));  // a wrong address fails now
    open_ = 1;
  }

  Lease acquire() override {
    std::unique_lock lock(mutex_);
    if (!freed_.wait_for(lock, kLeaseWait, [this] { return !idle_.empty() || open_ < size_; })) {
      throw StoreError("every PostgreSQL connection of this server stayed busy");
    }
    if (!idle_.empty()) {
      auto conn = std::move(idle_.back());
      idle_.pop_back();
      return Lease(this, std::move(conn));
    }
    ++open_;
    lock.unlock();
    try {
      return Lease(this, std::make_unique<PostgresConnection>(conninfo_));
    } catch (...) {
      lock.lock();
      --open_;
      freed_.notify_one();
      throw;
    }
  }

  std::string engine() const override { return "postgresql"; }

 protected:
  void release(std::unique_ptr<Connection> conn) override {
    const bool reusable = static_cast<PostgresConnection&>(*conn).Reusable();
    if (!reusable) conn.reset();  // a broken connection is closed and its place freed for a new one
    std::lock_guard lock(mutex_);
    if (reusable)
      idle_.push_back(std::move(conn));
    else
      --open_;
    freed_.notify_one();
  }

 private:
  std::string conninfo_;
  size_t size_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Connection>> idle_;
  size_t open_ = 0;
};

}  // namespace

std::unique_ptr<Database> OpenPostgres(const std::string& url) {
  // `pool_size` is ours and libpq refuses query parameters it does not know: take it out.
  std::string conninfo = url;
  size_t size = kDefaultPoolSize;
  if (const auto question = url.find('?'); question != std::string::npos) {
    conninfo = url.substr(0, question);
    std::string rest;
    for (size_t start = question + 1; start <= url.size();) {
      const auto end = std::min(url.find('&', start), url.size());
      const std::string item = url.substr(start, end - start);
      if (item.rfind("pool_size=", 0) == 0) {
        const auto n = WholeNumber(std::string_view(item).substr(10));
        if (!n || *n < 1 || *n > 1000) throw StoreError("pool_size must be a whole number from 1 to 1000");
        size = static_cast<size_t>(*n);
      } else if (!item.empty()) {
        rest += (rest.empty() ? "?" : "&") + item;
      }
      start = end + 1;
    }
    conninfo += rest;
  }
  return std::make_unique<PostgresDatabase>(std::move(conninfo), size);
}

}  // namespace tendalia::store
