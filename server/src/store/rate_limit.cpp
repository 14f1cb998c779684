#include "store/rate_limit.h"

namespace tendalia::store {
namespace {
constexpr const char* kSelect = "SELECT window_start, hits FROM rate_limits WHERE key = $1";
constexpr const char* kUpsert =
    "INSERT INTO rate_limits (key, window_start, hits) VALUES ($1, $2, $3) "
    "ON CONFLICT (key) DO UPDATE SET window_start = excluded.window_start, hits = excluded.hits";
constexpr const char* kDelete = "DELETE FROM rate_limits WHERE key = $1";
}  // namespace

int64_t CountHit(Connection& conn, const std::string& key, int64_t window_seconds, int64_t now) {
  Transaction tx(conn, Transaction::Mode::kWrite);
  const auto current = conn.query(kSelect, {key});
  int64_t start = now;
  int64_t hits = 1;
  if (!current.rows.empty() && current.rows[0].integer(0) + window_seconds > now) {
    start = current.rows[0].integer(0);
    hits = current.rows[0].integer(1) + 1;
  }
  conn.query(kUpsert, {key, start, hits});
  tx.commit();
  return hits;
}

int64_t CurrentHits(Connection& conn, const std::string& key, int64_t window_seconds, int64_t now) {
  const auto current = conn.query(kSelect, {key});
  if (current.rows.empty() || current.rows[0].integer(0) + window_seconds <= now) return 0;
  return current.rows[0].integer(1);
}

void ClearHits(Connection& conn, const std::string& key) { conn.query(kDelete, {key}); }

}  // namespace tendalia::store
