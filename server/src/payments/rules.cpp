/*
 * Calculations behind payment links, working only on their arguments, with no database or clock of
 * their own: amounts, descriptions, expiry, the timing of questions to a processor, references and
 * signatures. SignatureHeader and CheckSignature both go through Mac, so signing and checking
 * cover exactly the same bytes.
 */
#include "payments/rules.h"

#include <date/date.h>
#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "core/amounts.h"
#include "core/text.h"

namespace tendalia::payments {

// Accepts whole pesos from 1 to the maximum: 25000 gives 2500000 cents, while 10.5, 0 and NaN give
// none. The range check comes before the cast, which would be undefined for a double too large.
std::optional<int64_t> ChargeCents(double pesos) {
  if (!std::isfinite(pesos) || pesos < 1 || pesos > kMaxAmountPesos || std::trunc(pesos) != pesos) {
    return std::nullopt;
  }
  return static_cast<int64_t>(pesos) * 100;
}

std::optional<std::string> DescriptionProblem(std::string_view trimmed) {
  if (const auto fault = TextProblem(trimmed, TextShape::kLine, kMaxDescriptionChars)) {
    return "La descripción " + fault->message + ".";
  }
  if (VisibleLength(trimmed) < 2) return "La descripción debe tener al menos 2 caracteres.";
  return std::nullopt;
}

// Times are compared as text, which is right only while both use the same ISO format. A charge
// expires at the exact instant of `expires_at`.
std::string StatusAt(std::string_view stored, std::string_view expires_at, std::string_view now_iso) {
  if (stored == "pending" && expires_at <= now_iso) return "expired";
  return std::string(stored);
}

std::optional<Clock::time_point> NextQueryAt(int64_t asked, Clock::time_point expires_at, Clock::time_point now) {
  const auto last = expires_at + kQueryAfterExpiryFor;
  if (now >= last) return std::nullopt;
  // The pause doubles with each question already asked: none gives the first pause, two give four
  // times it, up to the longest. The result is cut to `last`, so a final question can fall there.
  auto pause = kFirstQueryAfter;
  for (int64_t i = 0; i < asked && pause < kLongestQueryPause; ++i) pause *= 2;
  return std::min<Clock::time_point>(now + std::min(pause, kLongestQueryPause), last);
}

std::string ReferenceFor(int64_t number) {
  char text[32];
  // Six digits is a minimum, not a limit: 1 gives COB-000001 and 1000000 gives COB-1000000.
  std::snprintf(text, sizeof text, "COB-%06lld", static_cast<long long>(number));
  return text;
}

namespace {

void Mac(std::string_view secret, int64_t timestamp, std::string_view body,
         unsigned char (&out)[crypto_auth_hmacsha256_BYTES]) {
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
  // The time is part of the signed text, so changing it in the header breaks the signature.
  const std::string prefix = std::to_string(timestamp) + ".";
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(prefix.data()), prefix.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(body.data()), body.size());
  crypto_auth_hmacsha256_final(&state, out);
  sodium_memzero(&state, sizeof state);
}

bool AllDigits(std::string_view text) {
  // Twelve digits at most keeps the later std::stoll within range.
  if (text.empty() || text.size() > 12) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string SignatureHeader(std::string_view secret, int64_t timestamp, std::string_view body) {
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  Mac(secret, timestamp, body, mac);
  char hex[sizeof mac * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, mac, sizeof mac);
  return "t=" + std::to_string(timestamp) + ",v1=" + hex;
}

SignatureCheck CheckSignature(std::string_view secret, std::string_view header, std::string_view body, int64_t now,
                              int64_t& timestamp) {
  // Exactly "t=<digits>,v1=<64 hex>": anything looser would let one signature read two ways.
  if (header.rfind("t=", 0) != 0) return SignatureCheck::kMalformed;
  const auto comma = header.find(",v1=");
  if (comma == std::string_view::npos) return SignatureCheck::kMalformed;
  const auto digits = header.substr(2, comma - 2);
  const auto hex = header.substr(comma + 4);
  if (!AllDigits(digits) || hex.size() != crypto_auth_hmacsha256_BYTES * 2) return SignatureCheck::kMalformed;
  unsigned char given[crypto_auth_hmacsha256_BYTES];
  size_t length = 0;
  if (sodium_hex2bin(given, sizeof given, hex.data(), hex.size(), nullptr, &length, nullptr) != 0 ||
      length != sizeof given) {
    return SignatureCheck::kMalformed;
  }
  timestamp = std::stoll(std::string(digits));
  unsigned char expected[crypto_auth_hmacsha256_BYTES];
  Mac(secret, timestamp, body, expected);
  // The comparison takes constant time and comes before the age check, so kStale is reported only
  // for a genuine signature.
  if (sodium_memcmp(given, expected, sizeof given) != 0) return SignatureCheck::kForged;
  if (timestamp < now - kConfirmationToleranceSeconds || timestamp > now + kConfirmationToleranceSeconds) {
    return SignatureCheck::kStale;
  }
  return SignatureCheck::kValid;
}

std::string PesosText(int64_t pesos) {
  const bool negative = pesos < 0;
  std::string digits = std::to_string(negative ? -pesos : pesos);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A dot goes where the digits left are a multiple of three: 1234567 becomes $1.234.567.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += '.';
    grouped += digits[i];
  }
  return std::string("$") + (negative ? "-" : "") + grouped;
}

}  // namespace tendalia::payments
