/*
 * Checks the expense rules on plain values, with no database or signed-in caller. It also covers
 * IsCalendarDay, which the rules header brings in and create_expense relies on for its date.
 */
#include "expenses/rules.h"

#include <gtest/gtest.h>

#include <limits>

namespace tendalia::expenses {
namespace {

TEST(ExpenseRules, AmountsAreWholePesosFromOne) {
  // Covers both sides of the lower limit, fractions above and below it, and the two special values
  // that a plain comparison could let through.
  const struct {
    double pesos;
    std::optional<int64_t> cents;
  } cases[] = {
      {1, 100},
      {350000, 35000000},
      {0, std::nullopt},
      {-500, std::nullopt},
      {0.5, std::nullopt},
      {1990.5, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpenseCents(c.pesos), c.cents) << c.pesos;
}

TEST(ExpenseRules, DaysMustExistOnTheCalendar) {
  // 2000 is divisible by 400 and so is a leap year; 2100, below, is divisible only by 100 and is
  // not.
  for (const char* day : {"2026-01-31", "2028-02-29", "2026-12-31", "2000-02-29"}) {
    EXPECT_TRUE(IsCalendarDay(day)) << day;
  }
  // Days that do not exist, then wrong shapes: missing zeros, a short year, other separators, a
  // time at the end.
  for (const char* day : {"2026-02-29", "2100-02-29", "2026-04-31", "2026-13-01", "2026-00-10", "2026-1-01",
                          "2026-01-1", "26-01-01", "2026/01/01", "2026-01-01T00:00", "", "abcd-ef-gh"}) {
    EXPECT_FALSE(IsCalendarDay(day)) << day;
  }
}

// Minimum lengths count characters that show: spaces and invisible marks do not make a word.
TEST(ExpenseRules, TextsNeedTwoVisibleCharacters) {
  EXPECT_TRUE(IsDescription("Luz"));
  EXPECT_TRUE(IsDescription("Té"));
  EXPECT_FALSE(IsDescription("L"));
  // A zero-width space follows the plain one, so only the L shows.
  EXPECT_FALSE(IsDescription("L \u200b"));
  EXPECT_FALSE(IsDescription(""));

  // False here means no problem was found: the function answers with the reason for refusing, so a
  // good name gives nothing.
  EXPECT_FALSE(CategoryNameProblem("Arriendo"));
  EXPECT_FALSE(CategoryNameProblem("Agua y luz"));
  EXPECT_TRUE(CategoryNameProblem(" Arriendo"));  // stored as typed only once trimmed
  EXPECT_TRUE(CategoryNameProblem("Arriendo "));
  EXPECT_TRUE(CategoryNameProblem("A"));
  EXPECT_TRUE(CategoryNameProblem(""));
}

}  // namespace
}  // namespace tendalia::expenses
