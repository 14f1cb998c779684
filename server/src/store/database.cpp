/*
 * Converts stored values to the type a caller asks for, chooses the engine from the address, and
 * spaces out repeated transactions. The readers try each kind a value may hold and convert between
 * numbers and text. A null falls through to empty text, zero or no bytes, so a caller that must
 * tell it apart asks is_null or optional_text.
 */
#include "store/database.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "store/postgres.h"
#include "store/sqlite.h"

namespace tendalia::store {
namespace {

// Bytes read as a number or as text would be nonsense that looks like a value.
void RefuseBytes(const Value& v) {
  if (std::holds_alternative<Bytes>(v)) throw StoreError("a binary column read as text or a number");
}

}  // namespace

std::string Row::text(size_t i) const {
  const auto& v = values_.at(i);
  RefuseBytes(v);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* n = std::get_if<int64_t>(&v)) return std::to_string(*n);
  // Six decimals are written whatever the value: 0.5 reads as "0.500000".
  if (const auto* d = std::get_if<double>(&v)) return std::to_string(*d);
  return {};
}

// Names must match exactly, case included; when two columns share a name, the first one wins.
size_t Row::index(std::string_view name) const {
  for (size_t i = 0; i < columns_->size(); ++i) {
    if ((*columns_)[i] == name) return i;
  }
  throw StoreError("no column " + std::string(name) + " in the result");
}

std::optional<std::string> Row::optional_text(size_t i) const {
  if (is_null(i)) return std::nullopt;
  return text(i);
}

int64_t Row::integer(size_t i) const {
  const auto& v = values_.at(i);
  RefuseBytes(v);
  if (const auto* n = std::get_if<int64_t>(&v)) return *n;
  // The fraction is cut off towards zero: 2.9 gives 2 and -2.9 gives -2.
  if (const auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
  if (const auto* s = std::get_if<std::string>(&v)) return std::stoll(*s);
  return 0;
}

double Row::real(size_t i) const {
  const auto& v = values_.at(i);
  RefuseBytes(v);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* n = std::get_if<int64_t>(&v)) return static_cast<double>(*n);
  if (const auto* s = std::get_if<std::string>(&v)) return std::stod(*s);
  return 0;
}

Bytes Row::bytes(size_t i) const {
  const auto& v = values_.at(i);
  if (const auto* b = std::get_if<Bytes>(&v)) return *b;
  if (const auto* s = std::get_if<std::string>(&v)) return Bytes{*s};
  if (std::holds_alternative<std::nullptr_t>(v)) return {};
  throw StoreError("a number read as bytes");
}

void Database::PauseBeforeRetry(int attempt) {
  // Random, growing pauses so that two writers that collided do not collide again in step.
  const auto ceiling = static_cast<uint32_t>(1000u << std::min(attempt, 6));  // microseconds
  // The ceiling doubles from 2000 on attempt 1 to 64000 from attempt 6 on. The random part stays
  // below it, so the first pause lasts at least 200 and at most 2199 microseconds.
  std::this_thread::sleep_for(std::chrono::microseconds(randombytes_uniform(ceiling) + 200));
}

std::unique_ptr<Database> Database::Open(const std::string& url, const OpenOptions& options) {
  constexpr std::string_view kSqlite = "sqlite:";
  // The prefix is cut off, so "sqlite:data/t.db" opens "data/t.db"; PostgreSQL below gets its
  // address whole, and no options.
  if (url.rfind(kSqlite, 0) == 0) return OpenSqlite(url.substr(kSqlite.size()), options);
  if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) return OpenPostgres(url);
  throw StoreError("unknown database address (expected sqlite:PATH or postgresql://…)");
}

}  // namespace tendalia::store
