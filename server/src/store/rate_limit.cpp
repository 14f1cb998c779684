/*
 * Keeps one row per key in rate_limits: when its window began and the hits counted since. CountHit
 * upserts that row and prunes old ones when its hit opens a window; the reads judge an open window
 * by the same sum as the upsert. Nothing here reads a clock, and the row does not store its window
 * length, so callers pass both on each call.
 */
#include "store/rate_limit.h"

namespace tendalia::store {
namespace {
// A window still open keeps counting; an expired one starts again at this hit.
constexpr const char* kCount =
    "INSERT INTO rate_limits (key, window_start, hits) VALUES ($1, $2, 1) "
    "ON CONFLICT (key) DO UPDATE SET "
    "hits = CASE WHEN rate_limits.window_start + $3 > $2 THEN rate_limits.hits + 1 ELSE 1 END, "
    "window_start = CASE WHEN rate_limits.window_start + $3 > $2 THEN rate_limits.window_start ELSE $2 END "
    "RETURNING hits";
// The end is exclusive: a 60-second window begun at 1000 is open at 1059 and expired at 1060.
constexpr const char* kCurrent = "SELECT hits FROM rate_limits WHERE key = $1 AND window_start + $2 > $3";
constexpr const char* kDelete = "DELETE FROM rate_limits WHERE key = $1";
constexpr const char* kWindowStart = "SELECT window_start FROM rate_limits WHERE key = $1 AND window_start + $2 > $3";
constexpr const char* kPrune = "DELETE FROM rate_limits WHERE window_start < $1";
}  // namespace

int64_t CountHit(Tx& tx, const std::string& key, int64_t window_seconds, int64_t now) {
  const int64_t hits = tx.query(kCount, {key, now, window_seconds}).rows.at(0).integer(0);
  // A count of 1 means the row was just inserted or restarted; its window_start is `now`, so this
  // prune cannot delete it.
  if (hits == 1) PruneHits(tx, now);
  return hits;
}

int64_t CurrentHits(Tx& tx, const std::string& key, int64_t window_seconds, int64_t now) {
  const auto current = tx.query(kCurrent, {key, window_seconds, now});
  return current.rows.empty() ? 0 : current.rows[0].integer(0);
}

void ClearHits(Tx& tx, const std::string& key) { tx.query(kDelete, {key}); }

int64_t WindowEnds(Tx& tx, const std::string& key, int64_t window_seconds, int64_t now) {
  const auto current = tx.query(kWindowStart, {key, window_seconds, now});
  return current.rows.empty() ? now : current.rows[0].integer(0) + window_seconds;
}

void PruneHits(Tx& tx, int64_t now) { tx.query(kPrune, {now - kLongestWindowSeconds}); }

}  // namespace tendalia::store
