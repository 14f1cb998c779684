/*
 * Pins down the rules that hold an audit chain together by running them on fixed examples.
 * TwoEvents supplies one intact two-event chain: the hash test checks its text form and digests,
 * and the chain test damages copies of it and expects FirstBreak or ChainWalk to name the spot.
 * The remaining tests use tables of cases for the field diff, the stored JSON text, the
 * day-to-instant conversion and the action list. No database is involved, so a failure here points
 * at the rules and not at the queries.
 */
#include "audit/rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace tendalia::audit {
namespace {

using nlohmann::json;

// Two events of one chain, with hashes worked out apart from this code (Python's json and hashlib
// over the same canonical text): the form is fixed, so a stored chain stays verifiable by anyone.
std::vector<StoredEvent> TwoEvents() {
  // The hash literals belong to exactly these field values. Editing a field here means working
  // both digests out again, because the second event carries the first one's hash as its
  // prev_hash.
  StoredEvent first{.business_id = "b1",
                    .seq = 1,
                    .occurred_at = "2026-03-01T12:00:00.000Z",
                    .actor_account_id = "a1",
                    .actor_role = "admin",
                    .actor_name = "Dueña",
                    .action = "sale.cancelled",
                    .subject_kind = "sale",
                    .subject_id = "s1",
                    .subject_label = "Venta N° 41",
                    .before_values = R"({"status":"completed"})",
                    .after_values = R"({"status":"cancelled"})",
                    .reason = "Error de cobro",
                    .prev_hash = kGenesisHash,
                    .hash = "2968c108d9d72385ec0af93c06ba0bb5cedba7a9b89d4eb9d1f83c3aa81f6579"};
  // Recorded with no actor, no reason and an empty role, so the digest below also fixes how null
  // and empty fields enter the hash.
  StoredEvent second{.business_id = "b1",
                     .seq = 2,
                     .occurred_at = "2026-03-01T12:05:00.000Z",
                     .actor_account_id = std::nullopt,
                     .actor_role = "",
                     .actor_name = "tendalia-server",
                     .action = "member.added",
                     .subject_kind = "member",
                     .subject_id = "m1",
                     .subject_label = "Ana",
                     .before_values = "{}",
                     .after_values = R"({"role":"cashier"})",
                     .reason = std::nullopt,
                     .prev_hash = first.hash,
                     .hash = "5aae3e49d194dd8dc35aea5e6dc9842793d85716c0dd91767612f755943b6aef"};
  return {first, second};
}

TEST(AuditRules, CanonicalFormAndHashAreFixed) {
  const auto events = TwoEvents();
  // The canonical text is a JSON array, so the position of each field is part of the form. The
  // before and after values go in as strings, which is why their quotes appear escaped: parsing
  // and printing them again could change the bytes and so the hash.
  EXPECT_EQ(Canonical(events[0]),
            R"(["tendalia-audit-1","0000000000000000000000000000000000000000000000000000000000000000","b1",1,)"
            R"("2026-03-01T12:00:00.000Z","a1","admin","Dueña","sale.cancelled","sale","s1","Venta N° 41",)"
            R"("{\"status\":\"completed\"}","{\"status\":\"cancelled\"}","Error de cobro"])");
  EXPECT_EQ(HashOf(events[0]), events[0].hash);
  EXPECT_EQ(HashOf(events[1]), events[1].hash);
  // A missing actor or reason is null, never an empty text: the two must hash apart.
  auto empty_reason = events[1];
  empty_reason.reason = "";
  EXPECT_NE(HashOf(empty_reason), events[1].hash);
}

TEST(AuditRules, FirstBreakNamesTheEventWhereTheChainStopsHolding) {
  const auto intact = TwoEvents();
  EXPECT_FALSE(FirstBreak(intact));
  // An empty chain holds: with no recorded end to compare against, the walk has nothing to object
  // to.
  EXPECT_FALSE(FirstBreak({}));

  struct Case {
    const char* what;
    std::function<void(std::vector<StoredEvent>&)> edit;
    // The number expected in the report. For a gap it is the absent number, not that of the event
    // found there: with event 1 erased, the walk meets 2 and reports 1; with 2 renumbered to 3, it
    // reports 2.
    int64_t seq;
    const char* problem;
  };
  const Case cases[] = {
      {"a field edited", [](auto& e) { e[0].after_values = R"({"status":"completed"})"; }, 1,
       "hash does not match its fields"},
      {"a field edited and its hash taken again",
       [](auto& e) {
         // Event 1 now agrees with its own hash, so the walk gets past it. Event 2 still holds the
         // old hash in prev_hash, and the break shows there, at number 2.
         e[0].reason = "otro";
         e[0].hash = HashOf(e[0]);
       },
       2, "does not continue the previous event's hash"},
      {"the first event removed", [](auto& e) { e.erase(e.begin()); }, 1, "event missing"},
      {"a number skipped", [](auto& e) { e[1].seq = 3; }, 2, "event missing"},
      {"a number repeated", [](auto& e) { e[1].seq = 1; }, 1, "event number repeated"},
      {"the actor changed", [](auto& e) { e[1].actor_name = "Otra persona"; }, 2, "hash does not match its fields"},
  };
  for (const auto& c : cases) {
    // Each case edits its own copy, so damage from one does not carry into the next.
    auto events = intact;
    c.edit(events);
    const auto fault = FirstBreak(events);
    // ASSERT and not EXPECT, because the lines below dereference the result.
    ASSERT_TRUE(fault) << c.what;
    EXPECT_EQ(fault->seq, c.seq) << c.what;
    EXPECT_EQ(fault->problem, c.problem) << c.what;
  }

  // The end of the chain as recorded: events removed from the end are missed by the walk alone.
  ChainWalk walk;
  ASSERT_FALSE(walk.Next(intact[0]));
  // Only event 1 has been walked, so an end recorded as number 1 with its hash agrees.
  EXPECT_FALSE(walk.End("b1", 1, intact[0].hash));
  // The same walk against an end recorded at number 2: event 2 was not seen, and the fault names
  // it.
  const auto cut = walk.End("b1", 2, intact[1].hash);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->seq, 2);
  // The number agrees here but the hash does not, so End has to compare both.
  EXPECT_TRUE(walk.End("b1", 1, kGenesisHash));
}

TEST(AuditRules, ChangedKeepsOnlyTheFieldsThatDiffer) {
  struct Case {
    json before, after, want_before, want_after;
  };
  // Each row gives before, after and the two halves expected back. In the first, price goes from
  // 1000 to 1200 while name stays "Pan", so price alone remains on both sides. A null side counts
  // as an object without fields, and 19 against 19.5 is a difference.
  const Case cases[] = {
      {{{"price", 1000}, {"name", "Pan"}}, {{"price", 1200}, {"name", "Pan"}}, {{"price", 1000}}, {{"price", 1200}}},
      {{{"a", 1}}, {{"a", 1}}, json::object(), json::object()},
      // A field only on one side is null on the other.
      {{{"rut", "1-9"}}, json::object(), {{"rut", "1-9"}}, {{"rut", nullptr}}},
      {json::object(), {{"phone", "+56 9"}}, {{"phone", nullptr}}, {{"phone", "+56 9"}}},
      {nullptr, {{"is_active", true}}, {{"is_active", nullptr}}, {{"is_active", true}}},
      {{{"vat_rate", 19}}, {{"vat_rate", 19.5}}, {{"vat_rate", 19}}, {{"vat_rate", 19.5}}},
  };
  for (const auto& c : cases) {
    const auto [before, after] = Changed(c.before, c.after);
    EXPECT_EQ(before, c.want_before) << c.before.dump() << " → " << c.after.dump();
    EXPECT_EQ(after, c.want_after) << c.before.dump() << " → " << c.after.dump();
  }
  // Keys come out sorted and "ñ" stays as it is, not as an escape. The text is hashed as stored,
  // so the same values must give the same bytes whatever order they were built in.
  EXPECT_EQ(StoredJson({{"b", 1}, {"a", "ñ"}}), R"({"a":"ñ","b":1})");
  // Null is stored as an empty object, so the column holds an object even when there is no earlier
  // or later state.
  EXPECT_EQ(StoredJson(nullptr), "{}");
}

TEST(AuditRules, PeriodInstantsSpanTheBusinessDays) {
  struct Case {
    const char* from;
    const char* to;
    const char* zone;
    // Start included, end excluded; nullopt when the period is refused.
    std::optional<std::pair<std::string, std::string>> want;
  };
  // The end is the start of the day after `to`, so July 1 to July 31 ends on August 1 at 04:00
  // UTC. On 2026-09-06 the span is 23 hours, from 04:00 to 03:00 UTC, so adding 24 hours to the
  // start would be wrong. The last rows are refused: a reversed period, a day that does not exist,
  // and text that is no date.
  const Case cases[] = {
      // Summer (UTC-3) and winter (UTC-4) in Santiago.
      {"2026-01-15", "2026-01-15", "America/Santiago",
       std::pair{std::string("2026-01-15T03:00:00.000Z"), std::string("2026-01-16T03:00:00.000Z")}},
      {"2026-07-01", "2026-07-31", "America/Santiago",
       std::pair{std::string("2026-07-01T04:00:00.000Z"), std::string("2026-08-01T04:00:00.000Z")}},
      // Santiago's clocks move forward at midnight: 2026-09-06 begins at 01:00 local, 04:00 UTC.
      {"2026-09-06", "2026-09-06", "America/Santiago",
       std::pair{std::string("2026-09-06T04:00:00.000Z"), std::string("2026-09-07T03:00:00.000Z")}},
      {"2026-02-01", "2026-01-31", "America/Santiago", std::nullopt},
      {"2026-02-30", "2026-03-01", "America/Santiago", std::nullopt},
      {"ayer", "2026-03-01", "UTC", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PeriodInstants(c.from, c.to, c.zone), c.want) << c.from << " " << c.zone;
}

TEST(AuditRules, ActionCodesAreAreaVerbWordsOnce) {
  std::set<std::string> seen;
  for (const auto& a : ActionCodes()) {
    const std::string code = a.code;
    // insert answers false in `second` for a code already in the set, which catches duplicates.
    EXPECT_TRUE(seen.insert(code).second) << code;
    EXPECT_NE(code.find('.'), std::string::npos) << code;
    EXPECT_FALSE(std::string(a.label).empty()) << code;
  }
  EXPECT_TRUE(IsActionCode("sale.cancelled"));
  // One letter short of the code accepted above: the match is exact, so a misspelt code is
  // refused.
  EXPECT_FALSE(IsActionCode("sale.canceled"));
}

}  // namespace
}  // namespace tendalia::audit
