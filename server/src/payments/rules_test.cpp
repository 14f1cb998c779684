/*
 * Runs the payment rules as plain functions on fixed inputs, with no database or processor. Times
 * are passed in as arguments, so the expiry, retry and signature cases give the same result on
 * every run. The larger groups are tables walked by one loop, where a row holds the inputs and the
 * expected answer. The signature rows start from one valid header, body and time and change one
 * thing.
 */
#include "payments/rules.h"

#include <gtest/gtest.h>

#include <limits>

namespace tendalia::payments {
namespace {

TEST(PaymentRules, AmountsAreWholePesosWithinTheBound) {
  // One peso above the bound gives nothing, not a clipped amount, and fractions are refused, not
  // rounded, so 1500.5 never becomes 1500. NaN has its own row because ordered comparisons with it
  // are false, so a plain "below or above" range check would let it through.
  const struct {
    double pesos;
    std::optional<int64_t> cents;
  } cases[] = {
      {1, 100},
      {25000, 2500000},
      {100'000'000'000.0, 10'000'000'000'000},
      {100'000'000'001.0, std::nullopt},
      {0, std::nullopt},
      {-5, std::nullopt},
      {0.4, std::nullopt},
      {1500.5, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ChargeCents(c.pesos), c.cents) << c.pesos;
}

TEST(PaymentRules, PendingChargesAreAskedAboutWithGrowingPausesUntilADayPastExpiry) {
  using namespace std::chrono_literals;
  const auto expires = FromIso("2026-08-02T12:00:00.000Z").value();
  const auto last = expires + 24h;
  const auto at = [](const char* iso) { return FromIso(iso).value(); };
  // The pause starts at 180 seconds and doubles with each ask: after 4 asks it is 180 * 16 = 2880
  // seconds, or 48 minutes. After 5 it would be 5760, so the cap of 3600 applies. With 900 asks,
  // unchecked integer doubling would overflow long before the cap was compared.
  const struct {
    int64_t asked;
    Clock::time_point now;
    std::optional<Clock::time_point> next;
  } cases[] = {
      {0, at("2026-08-01T12:00:00.000Z"), at("2026-08-01T12:03:00.000Z")},
      {1, at("2026-08-01T12:03:00.000Z"), at("2026-08-01T12:09:00.000Z")},
      {4, at("2026-08-01T13:00:00.000Z"), at("2026-08-01T13:48:00.000Z")},
      {5, at("2026-08-01T13:00:00.000Z"), at("2026-08-01T14:00:00.000Z")},  // an hour at most
      {900, at("2026-08-01T13:00:00.000Z"), at("2026-08-01T14:00:00.000Z")},
      // Asked after the expiry too, with the last ask at the very end.
      {9, last - 10min, last},
      {9, last - 1s, last},
      {9, last, std::nullopt},
      {0, last + 1h, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(NextQueryAt(c.asked, expires, c.now), c.next) << ToIso(c.now);
  EXPECT_EQ(FromIso("2026-08-01T12:00:00.123Z").value().time_since_epoch() % 1s, 123ms);
  EXPECT_EQ(FromIso("ayer"), std::nullopt);
}

TEST(PaymentRules, DescriptionsShowTwoToOneHundredSixtyCharacters) {
  EXPECT_FALSE(DescriptionProblem("Pedido 1042"));
  EXPECT_FALSE(DescriptionProblem("Ñu"));
  EXPECT_FALSE(DescriptionProblem(std::string(160, 'a')));
  EXPECT_TRUE(DescriptionProblem(std::string(161, 'a')));
  // Each ñ takes two bytes in UTF-8, so this text is 320 bytes long and passes only if characters
  // are counted.
  std::string enes;
  for (int i = 0; i < 160; ++i) enes += "ñ";
  EXPECT_FALSE(DescriptionProblem(enes)) << "characters, not bytes";
  EXPECT_TRUE(DescriptionProblem("a"));
  EXPECT_TRUE(DescriptionProblem(""));
  EXPECT_TRUE(DescriptionProblem("a\u200b")) << "an invisible character does not count";
  EXPECT_TRUE(DescriptionProblem("Pedido\n1042")) << "one line";
  EXPECT_TRUE(DescriptionProblem("Pedido \u202e2401")) << "no direction overrides";
}

TEST(PaymentRules, APendingLinkPastItsExpiryReadsExpired) {
  const char* expires = "2026-05-02T10:00:00.000Z";
  EXPECT_EQ(StatusAt("pending", expires, "2026-05-02T09:59:59.999Z"), "pending");
  // The expiry instant itself already reads expired; one millisecond earlier is still pending.
  EXPECT_EQ(StatusAt("pending", expires, "2026-05-02T10:00:00.000Z"), "expired");
  EXPECT_EQ(StatusAt("approved", expires, "2026-06-01T00:00:00.000Z"), "approved") << "a paid charge stays paid";
  EXPECT_EQ(StatusAt("rejected", expires, "2026-06-01T00:00:00.000Z"), "rejected");
}

TEST(PaymentRules, ReferencesAreReadable) {
  EXPECT_EQ(ReferenceFor(1), "COB-000001");
  // Six digits are a minimum width: a seventh is kept, not cut.
  EXPECT_EQ(ReferenceFor(1234567), "COB-1234567");
}

TEST(PaymentRules, SignaturesHoldOnlyForTheSameSecretBodyAndTime) {
  const std::string secret(32, 'k');
  const std::string body = R"({"checkout_id":"abc","outcome":"approved","amount":1000,"event_id":"e1"})";
  const int64_t now = 1'800'000'000;
  const auto header = SignatureHeader(secret, now, body);
  ASSERT_EQ(header.rfind("t=1800000000,v1=", 0), 0u) << header;
  int64_t at = 0;
  EXPECT_EQ(CheckSignature(secret, header, body, now, at), SignatureCheck::kValid);
  EXPECT_EQ(at, now);
  EXPECT_EQ(CheckSignature(secret, header, body, now + 300, at), SignatureCheck::kValid) << "within the tolerance";

  // "t=1800000000" is 12 characters, so substr(12) starts at ",v1=" and substr(16) is the bare 64
  // hex digits. The altered time is one second off, well within the tolerance, so that row fails
  // only because the time is part of the signed text.
  const struct {
    std::string secret, header, body;
    int64_t now;
    SignatureCheck expected;
    const char* why;
  } cases[] = {
      {std::string(32, 'x'), header, body, now, SignatureCheck::kForged, "another secret"},
      {secret, header, R"({"checkout_id":"abc","outcome":"approved","amount":1,"event_id":"e1"})", now,
       SignatureCheck::kForged, "altered body"},
      {secret, "t=1800000001" + header.substr(12), body, now, SignatureCheck::kForged, "altered time"},
      {secret, header, body, now + 301, SignatureCheck::kStale, "too old"},
      {secret, header, body, now - 301, SignatureCheck::kStale, "from the future"},
      {secret, header.substr(0, header.size() - 2), body, now, SignatureCheck::kMalformed, "short signature"},
      {secret, "v1=" + header.substr(16) + ",t=1800000000", body, now, SignatureCheck::kMalformed, "reordered"},
      {secret, "t=-5,v1=" + header.substr(16), body, now, SignatureCheck::kMalformed, "negative time"},
      {secret, "", body, now, SignatureCheck::kMalformed, "missing"},
      {secret, header.substr(0, 16) + std::string(64, 'z'), body, now, SignatureCheck::kMalformed, "not hex"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckSignature(c.secret, c.header, c.body, c.now, at), c.expected) << c.why;
  }
}

TEST(PaymentRules, MoneyIsGrouped) {
  EXPECT_EQ(PesosText(25000), "$25.000");
  EXPECT_EQ(PesosText(1), "$1");
  EXPECT_EQ(PesosText(1234567), "$1.234.567");
  // The sign comes after the currency mark, and three digits take no separator.
  EXPECT_EQ(PesosText(-500), "$-500");
}

}  // namespace
}  // namespace tendalia::payments
