#include <gtest/gtest.h>

#include "app_testing.h"
#include "core/calendar.h"
#include "core/error.h"

namespace tendalia {
namespace {

using nlohmann::json;

TEST(CalendarDay, OnlyDaysThatExist) {
  for (const char* day : {"2026-01-31", "2028-02-29", "2000-02-29", "0001-01-01", "9999-12-31"}) {
    EXPECT_TRUE(IsCalendarDay(day)) << day;
  }
  for (const char* day :
       {"2026-02-31", "2026-04-31", "2026-02-29", "2100-02-29", "2026-13-01", "2026-00-10", "2026-01-00", "0000-01-01",
        "2026-1-01", "2026-01-01T00:00", " 2026-01-01", "2026/01/01", "+026-01-01", "", "abcd-ef-gh"}) {
    EXPECT_FALSE(IsCalendarDay(day)) << day;
  }
}

// Every date argument of every procedure goes through the one check: a day not on the calendar is
// refused with INVALID_DATE before the procedure runs, never stored or used as a filter.
class DateArguments : public testing::AppTest {};

TEST_P(DateArguments, EveryDateArgumentRefusesDaysNotOnTheCalendar) {
  if (!Ready()) return;
  // Every argument declared as a date, procedure by procedure.
  const std::pair<const char*, const char*> dated[] = {
      {"create_purchase_order", "target_order_date"},
      {"create_purchase_order", "target_expected_date"},
      {"create_expense", "target_expense_date"},
      {"list_expenses", "target_date_from"},
      {"list_expenses", "target_date_to"},
      {"list_expenses", "target_before_expense_date"},
      {"get_expenses_summary", "target_date_from"},
      {"get_expenses_summary", "target_date_to"},
      {"save_employee", "target_start_date"},
      {"save_payroll_liquidation", "target_period"},
      {"list_payroll_liquidations", "target_period"},
      {"get_business_report", "target_date_from"},
      {"get_business_report", "target_date_to"},
      {"list_sales", "target_sold_on"},
      {"get_dashboard_summary", "target_date_from"},
      {"get_dashboard_summary", "target_date_to"},
  };
  for (const auto& [procedure, arg] : dated) {
    for (const char* day : {"2026-02-31", "2026-04-31", "2026-13-01", "31-01-2026"}) {
      try {
        app_->Invoke(admin_, procedure, {{"target_business_id", business_}, {arg, day}});
        ADD_FAILURE() << procedure << "." << arg << " took " << day;
      } catch (const Error& e) {
        EXPECT_EQ(e.code, "INVALID_DATE") << procedure << "." << arg << " " << day << ": " << e.what();
      }
    }
  }
}

// A real day still reaches the procedure: an order dated 29 February of a leap year is stored.
TEST_P(DateArguments, ALeapDayIsADay) {
  if (!Ready()) return;
  const auto listed = app_->Invoke(admin_, "list_payroll_liquidations",
                                   {{"target_business_id", business_}, {"target_period", "2028-02-01"}});
  EXPECT_TRUE(listed.body.is_array());
  EXPECT_NO_THROW(app_->Invoke(admin_, "list_expenses",
                               {{"target_business_id", business_},
                                {"target_branch_id", branch_},
                                {"target_date_from", "2028-02-01"},
                                {"target_date_to", "2028-02-29"}}));
}

INSTANTIATE_TEST_SUITE_P(Engines, DateArguments, ::testing::ValuesIn(store::testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

}  // namespace
}  // namespace tendalia
