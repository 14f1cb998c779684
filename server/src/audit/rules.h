#pragma once
// The audit chain's rules: the fixed canonical form of an event, its SHA-256 hash, what changed
// between two states of a record, and the walk that finds where a stored chain breaks. Plain
// functions over plain data; no SQL.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tendalia::audit {

// An event as it is stored: every field the hash covers, in their stored text.
struct StoredEvent {
  std::string business_id{};
  int64_t seq = 0;
  std::string occurred_at{};
  std::optional<std::string> actor_account_id{};  // nothing: the server's own command line
  std::string actor_role{};
  std::string actor_name{};
  std::string action{};
  std::string subject_kind{}, subject_id{}, subject_label{};
  std::string before_values = "{}";  // JSON objects, as written (keys sorted)
  std::string after_values = "{}";
  std::optional<std::string> reason{};
  std::string prev_hash{};
  std::string hash{};
};

// What the first event of a business continues from.
inline const std::string kGenesisHash(64, '0');

// The text the hash is taken of: a JSON array of a version tag, the previous hash and the fields in
// a fixed order, without spaces, texts in UTF-8 as stored. The hash itself is not part of it.
std::string Canonical(const StoredEvent& event);
// SHA-256 of the canonical form, 64 lower-case hex digits.
std::string HashOf(const StoredEvent& event);
std::string Sha256Hex(std::string_view text);

// The fields whose values differ between two states of a record (objects; keys missing on one side
// count as null there), as the pair {before, after} holding only those fields.
std::pair<nlohmann::json, nlohmann::json> Changed(const nlohmann::json& before, const nlohmann::json& after);
// A JSON object written the one way the chain stores it (keys sorted, no spaces).
std::string StoredJson(const nlohmann::json& values);

// Where a chain stops holding: the event's number and what is wrong with it.
struct Break {
  std::string business_id;
  int64_t seq = 0;
  std::string problem;
};
// Walks one business's events in number order: numbers run 1, 2, 3… without a gap, each event
// continues the previous one's hash, and each hash matches its fields. Fed one event at a time,
// so a long log is checked as it streams.
class ChainWalk {
 public:
  // The fault of this event, or nothing; after a fault the walk's answers mean nothing more.
  std::optional<Break> Next(const StoredEvent& event);
  // Checks the walk's end against the chain's recorded end (its last number and hash): events
  // removed from the end leave the numbers unbroken but the end short.
  std::optional<Break> End(const std::string& business_id, int64_t last_seq, const std::string& last_hash) const;

 private:
  std::string previous_ = kGenesisHash;
  int64_t expected_ = 1;
};
// The first fault of a whole chain.
std::optional<Break> FirstBreak(const std::vector<StoredEvent>& events);

// Every action code the log knows, with its Spanish label. Some are reserved for features still to
// come (drawer opened without a sale, tax settings, certificate and folio files).
struct ActionCode {
  const char* code;
  const char* label;
};
const std::vector<ActionCode>& ActionCodes();
bool IsActionCode(std::string_view code);

// The instants [from, to) that the calendar days `from_day` … `to_day` (YYYY-MM-DD) span in the
// business's time zone, in the stored ISO form; nothing when a day is not a date or the period
// runs backwards.
std::optional<std::pair<std::string, std::string>> PeriodInstants(const std::string& from_day,
                                                                  const std::string& to_day, const std::string& zone);

}  // namespace tendalia::audit
