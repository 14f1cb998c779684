#include "store/migrate.h"

#include <cctype>

#include "core/clock.h"

namespace tendalia::store {
namespace {

constexpr const char* kCreateLedger =
    "CREATE TABLE IF NOT EXISTS schema_migrations (version BIGINT PRIMARY KEY, name TEXT NOT NULL, applied_at TEXT "
    "NOT NULL)";
// Servers starting together on one PostgreSQL database take turns on this lock (the key spells
// "tendalia"), held until the transaction ends; SQLite's write transactions take turns already.
constexpr const char* kTakeTurns = "SELECT pg_advisory_xact_lock(8387231258457696609)";
constexpr const char* kIsApplied = "SELECT 1 FROM schema_migrations WHERE version = $1";
constexpr const char* kRecord = "INSERT INTO schema_migrations (version, name, applied_at) VALUES ($1, $2, $3)";

// Whether `statement` is a trigger whose BEGIN … END body is still open: the semicolons inside
// the body belong to it.
bool InTriggerBody(const std::string& statement) {
  std::string upper;
  for (const char c : statement) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  const size_t first = upper.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || upper.compare(first, 14, "CREATE TRIGGER") != 0) return false;
  // A trigger that runs a function (PostgreSQL) has no body of its own.
  if (upper.find(" BEGIN") == std::string::npos && upper.find("\nBEGIN") == std::string::npos) return false;
  const size_t last = upper.find_last_not_of(" \t\r\n");
  return !(last >= first + 3 && upper.compare(last - 2, 3, "END") == 0 &&
           std::isspace(static_cast<unsigned char>(upper[last - 3])));
}

// Runs a script of several statements separated by semicolons. A semicolon inside a quoted text, a
// dollar-quoted body ($$ … $$) or a trigger's BEGIN … END belongs to its statement.
void RunScript(Connection& conn, const std::string& script) {
  std::string statement;
  bool in_string = false;
  bool in_dollar = false;
  for (size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    if (!in_string && !in_dollar && c == '-' && i + 1 < script.size() && script[i + 1] == '-') {
      while (i < script.size() && script[i] != '\n') ++i;
      statement.push_back('\n');
      continue;
    }
    if (!in_dollar && c == '\'') in_string = !in_string;
    if (!in_string && c == '$' && i + 1 < script.size() && script[i + 1] == '$') {
      in_dollar = !in_dollar;
      statement += "$$";
      ++i;
      continue;
    }
    if (c == ';' && !in_string && !in_dollar && !InTriggerBody(statement)) {
      if (statement.find_first_not_of(" \t\r\n") != std::string::npos) conn.query(statement);
      statement.clear();
      continue;
    }
    statement.push_back(c);
  }
  if (statement.find_first_not_of(" \t\r\n") != std::string::npos) conn.query(statement);
}

}  // namespace

std::vector<std::string> Migrate(Database& db, const std::vector<Migration>& migrations) {
  auto conn = db.acquire();
  const bool shared = db.engine() == "postgresql";
  {
    Transaction tx(*conn, Transaction::Mode::kWrite);
    if (shared) conn->query(kTakeTurns);
    conn->query(kCreateLedger);
    tx.commit();
  }
  std::vector<std::string> applied;
  for (const auto& migration : migrations) {
    Transaction tx(*conn, Transaction::Mode::kWrite);
    if (shared) conn->query(kTakeTurns);
    if (!conn->query(kIsApplied, {int64_t{migration.version}}).rows.empty()) continue;
    RunScript(*conn, migration.sql);
    conn->query(kRecord, {int64_t{migration.version}, std::string(migration.name), NowIso()});
    tx.commit();
    applied.emplace_back(migration.name);
  }
  return applied;
}

std::vector<std::string> Migrate(Database& db) { return Migrate(db, BuiltInMigrations(db.engine())); }

}  // namespace tendalia::store

namespace tendalia::store {

// Generated from migrations/sqlite and migrations/postgresql: the same versions, the same tables.
const std::vector<Migration>& SqliteMigrations();
const std::vector<Migration>& PostgresqlMigrations();

const std::vector<Migration>& BuiltInMigrations(const std::string& engine) {
  if (engine == "sqlite") return SqliteMigrations();
  if (engine == "postgresql") return PostgresqlMigrations();
  static const std::vector<Migration> kNone;
  return kNone;
}

}  // namespace tendalia::store
