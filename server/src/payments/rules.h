#pragma once
// The rules of a payment link and of the confirmations that settle it, over plain values.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace tendalia::payments {

// A link charges whole pesos, at least one and at most the largest amount the program handles:
// its amount in cents, or nothing.
std::optional<int64_t> ChargeCents(double pesos);

// Why a description (already trimmed) cannot be charged, in Spanish, or nothing: at least two
// characters that show, at most 160, on one line.
inline constexpr size_t kMaxDescriptionChars = 160;
std::optional<std::string> DescriptionProblem(std::string_view trimmed);

// How long a link can be paid.
inline constexpr int64_t kLinkLifetimeSeconds = 24 * 60 * 60;

// The status a request shows at `now_iso`: a pending one whose expiry has passed reads expired;
// settled statuses stay as they are. Both times are stored ISO texts of one shape (compared as text).
std::string StatusAt(std::string_view stored, std::string_view expires_at, std::string_view now_iso);

// A processor's confirmation can be lost, so a charge still pending is asked about again: first a
// few minutes after its checkout is made (a confirmation normally arrives at once), then after
// pauses that double up to an hour, until a day after the link expired, because a payment made
// just before the expiry may still be reported that late. The payer's return page asks too, at
// most once per spacing.
inline constexpr std::chrono::seconds kFirstQueryAfter{180};
inline constexpr std::chrono::seconds kLongestQueryPause{3600};
inline constexpr std::chrono::seconds kQueryAfterExpiryFor{24 * 60 * 60};
inline constexpr std::chrono::seconds kReturnQuerySpacing{10};
// When to ask next about a charge asked `asked` times so far, at `now`; nothing once the time for
// asking is over. The last ask falls at its very end.
std::optional<Clock::time_point> NextQueryAt(int64_t asked, Clock::time_point expires_at, Clock::time_point now);

// "COB-000042": the business's 42nd charge, readable over the phone.
std::string ReferenceFor(int64_t number);

// Confirmations are signed with HMAC-SHA256 under the processor's secret, over the text
// "<unix seconds>.<body>", and carry the signature as "t=<unix seconds>,v1=<64 hex digits>".
inline constexpr int64_t kConfirmationToleranceSeconds = 300;
std::string SignatureHeader(std::string_view secret, int64_t timestamp, std::string_view body);

enum class SignatureCheck { kValid, kMalformed, kForged, kStale };
// Checks the header against the body in constant time; a timestamp more than the tolerance away
// from `now` (either way) is stale even when the signature holds, so a captured confirmation
// cannot be sent again later. `timestamp` receives the signed time when the header parses.
SignatureCheck CheckSignature(std::string_view secret, std::string_view header, std::string_view body, int64_t now,
                              int64_t& timestamp);

// Whole pesos as the shop reads them: 25000 -> "$25.000".
std::string PesosText(int64_t pesos);

}  // namespace tendalia::payments
