/*
 * Checks the rules of online sales as plain calls on values, with no database behind them. It
 * covers which customer details and store addresses are accepted, how a requested quantity becomes
 * stock units, which status changes can be made by hand, and where each limit starts to bite. The
 * customer and address checks report a problem, so a false result there means the input was
 * accepted.
 */
#include "online/rules.h"

#include <gtest/gtest.h>

namespace tendalia::online {
namespace {

TEST(OnlineRules, CustomerNeedsANameAndAWayToBeReached) {
  struct Case {
    CustomerInput in;
    bool ok;
  };
  // The smallest accepted contact here is a two-character name with six digits of phone; five
  // digits fail. A broken email fails even beside a good phone. The 121, 41, 201 and 1001
  // character cases each spoil one field of an otherwise good customer.
  const std::vector<Case> cases = {
      {{"Ana", "912345678", "", "", ""}, true},
      {{"Ana", "", "ana@correo.cl", "", ""}, true},
      {{"Al", "912345", "", "", ""}, true},
      {{"Ñu", "912345", "", "", ""}, true},  // two characters, four bytes
      {{"A", "912345678", "", "", ""}, false},
      {{"Ana", "", "", "", ""}, false},
      {{"Ana", "12345", "", "", ""}, false},
      {{"Ana", "912345678", "ana@", "", ""}, false},
      {{std::string(121, 'a'), "912345678", "", "", ""}, false},
      {{"Ana", std::string(41, '9'), "", "", ""}, false},
      {{"Ana", "912345678", "", std::string(201, 'x'), ""}, false},
      {{"Ana", "912345678", "", "", std::string(1001, 'x')}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(!CustomerProblem(c.in).has_value(), c.ok) << c.in.name << "|" << c.in.phone;
}

TEST(OnlineRules, SlugShape) {
  for (const char* good : {"abc", "mi-tienda", "tienda-3f9a1c", "a1-b2-c3"}) EXPECT_FALSE(SlugProblem(good)) << good;
  for (const char* bad : {"", "ab", "-abc", "abc-", "a--b", "Mi-Tienda", "tienda ñ", "a/b", "../x"}) {
    EXPECT_TRUE(SlugProblem(bad)) << bad;
  }
  EXPECT_TRUE(SlugProblem(std::string(61, 'a')));
  EXPECT_EQ(NormalizeSlug("  Mi-Tienda "), "mi-tienda");
}

TEST(OnlineRules, QuantitiesAreWholeUnitsWithinStock) {
  EXPECT_EQ(OrderableQuantity(3, 3000), 3000);
  // Stock and result are in thousandths of a unit, the request in whole units: 1 asked of 1500
  // gives 1000.
  EXPECT_EQ(OrderableQuantity(1, 1500), 1000);
  EXPECT_FALSE(OrderableQuantity(2, 1500));  // 1.5 kg left: two units are not there
  EXPECT_FALSE(OrderableQuantity(4, 3000));
  EXPECT_FALSE(OrderableQuantity(0, 3000));
  EXPECT_FALSE(OrderableQuantity(-1, 3000));
  EXPECT_FALSE(OrderableQuantity(1.5, 3000));
  EXPECT_FALSE(OrderableQuantity(1, 0));
  EXPECT_FALSE(OrderableQuantity(1, -2000));
  // Far beyond what an int64_t holds, so it has to be refused before any conversion to an integer.
  EXPECT_FALSE(OrderableQuantity(1e300, 3000));
}

TEST(OnlineRules, OnlyPendingOrdersChangeStatusByHand) {
  EXPECT_TRUE(CanSetStatus("pending", "accepted"));
  EXPECT_TRUE(CanSetStatus("pending", "rejected"));
  for (const char* from : {"accepted", "rejected", "completed", "cancelled"}) {
    // The targets include the starting status itself, so accepted to accepted is refused too.
    for (const char* to : {"pending", "accepted", "rejected", "completed", "cancelled"}) {
      EXPECT_FALSE(CanSetStatus(from, to)) << from << "->" << to;
    }
  }
  EXPECT_FALSE(CanSetStatus("pending", "completed"));
}

TEST(OnlineRules, RateLimitAndReference) {
  EXPECT_FALSE(SenderOverLimit(kOrdersPerSender));
  EXPECT_TRUE(SenderOverLimit(kOrdersPerSender + 1));
  EXPECT_FALSE(StorefrontOverLimit(kOrdersPerStorefront));
  EXPECT_TRUE(StorefrontOverLimit(kOrdersPerStorefront + 1));
  // One sender's whole allowance is a small share of a storefront's.
  EXPECT_LE(kOrdersPerSender * 20, kOrdersPerStorefront);
  // Unlike the order limits above, this one is reached at the limit itself, not one past it.
  EXPECT_FALSE(ClientGuessingStores(kStoreMissesPerClient - 1));
  EXPECT_TRUE(ClientGuessingStores(kStoreMissesPerClient));
  EXPECT_EQ(Reference(42), "WEB-00042");
  // Five digits is a minimum width: a longer number is kept whole.
  EXPECT_EQ(Reference(123456), "WEB-123456");
}

}  // namespace
}  // namespace tendalia::online
