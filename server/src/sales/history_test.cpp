#include <gtest/gtest.h>

#include <date/date.h>

#include <set>
#include <sstream>
#include <vector>

#include "app_testing.h"
#include "core/error.h"
#include "core/ids.h"
#include "sales/sales.h"

namespace tendalia::sales {
namespace {

using nlohmann::json;

Clock::time_point Utc(const std::string& iso) {
  std::istringstream in(iso);
  date::sys_time<std::chrono::seconds> t;
  in >> date::parse("%FT%TZ", t);
  return t;
}

// The history is read a page at a time, newest first, each page continuing after the last row of
// the one before; several sales of the same second (a queue of offline sales sent together) are
// ordered by number so none repeats or goes missing at a page boundary.
class SalesHistory : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (!Ready()) return;
    product_ = app_->Invoke(admin_, "create_product",
                            {{"target_business_id", business_},
                             {"target_internal_code", "K-1"},
                             {"target_name", "Café"},
                             {"target_purchase_price", 700},
                             {"target_sale_price", 1000},
                             {"target_unit_code", "unidad"},
                             {"target_branch_id", branch_},
                             {"target_initial_stock", 1000}})
                   .body.get<std::string>();
  }
  void Sell(const std::string& when) {
    Context context{app_->services(), admin_, "", ""};
    CreateSaleAt(context,
                 rpc::Args({{"target_business_id", business_},
                            {"target_branch_id", branch_},
                            {"target_items", {{{"product_id", product_}, {"quantity", 1}}}},
                            {"target_discount_amount", 0},
                            {"target_payments", {{{"method", "debit_card"}, {"amount", 1000}, {"tendered", 0}}}},
                            {"target_notes", ""},
                            {"target_operation_id", NewUuid()}}),
                 Utc(when));
  }
  json List(json extra = json::object()) {
    json args = {{"target_business_id", business_}, {"target_branch_id", branch_}};
    args.update(extra);
    const auto reply = app_->Invoke(admin_, "list_sales", args);
    return json::parse(reply.raw);
  }
  static std::vector<int64_t> Numbers(const json& rows) {
    std::vector<int64_t> out;
    for (const auto& r : rows) out.push_back(r["sale_number"].get<int64_t>());
    return out;
  }
  std::string product_;
};

TEST_P(SalesHistory, PagesRunNewestFirstWithoutRepeatsOrGaps) {
  if (!Ready()) return;
  // Eleven sales: numbers 1–11, three of them in one second, one sold (offline) before the others.
  Sell("2026-03-02T12:00:00Z");                              // 1
  Sell("2026-03-02T12:05:00Z");                              // 2
  for (int i = 0; i < 3; ++i) Sell("2026-03-02T12:10:00Z");  // 3, 4, 5
  Sell("2026-03-03T09:00:00Z");                              // 6
  Sell("2026-03-01T08:00:00Z");                              // 7: recorded late, made the day before
  for (int i = 0; i < 4; ++i) Sell("2026-03-04T10:00:00Z");  // 8–11
  const std::vector<int64_t> newest_first{11, 10, 9, 8, 6, 5, 4, 3, 2, 1, 7};

  // The first page without a size holds all eleven (the default page is larger).
  EXPECT_EQ(Numbers(List()), newest_first);

  // Pages of 3 (each boundary falls inside a run of one second) and of 4 add up to the whole list.
  for (const int size : {3, 4}) {
    std::vector<int64_t> seen;
    json page = List({{"target_limit", size}});
    int pages = 1;
    while (true) {
      ASSERT_LE(page.size(), static_cast<size_t>(size));
      for (const auto n : Numbers(page)) seen.push_back(n);
      if (page.size() < static_cast<size_t>(size)) break;
      const auto& last = page.back();
      page = List({{"target_limit", size},
                   {"target_before_sold_at", last["sold_at"]},
                   {"target_before_number", last["sale_number"]}});
      ASSERT_LT(++pages, 10);
    }
    EXPECT_EQ(seen, newest_first) << "page size " << size;
  }

  // A sale made while a client was paging (newer than its first page) does not shift the pages after.
  const auto first = List({{"target_limit", 4}});
  Sell("2026-03-05T10:00:00Z");  // 12
  const auto next = List({{"target_limit", 4},
                          {"target_before_sold_at", first.back()["sold_at"]},
                          {"target_before_number", first.back()["sale_number"]}});
  EXPECT_EQ(Numbers(next), (std::vector<int64_t>{6, 5, 4, 3}));

  // Search: one number of this branch, and one calendar day of the shop (Santiago, UTC−3 in March),
  // itself paged.
  EXPECT_EQ(Numbers(List({{"target_sale_number", 7}})), (std::vector<int64_t>{7}));
  EXPECT_TRUE(List({{"target_sale_number", 99}}).empty());
  EXPECT_EQ(Numbers(List({{"target_sold_on", "2026-03-02"}})), (std::vector<int64_t>{5, 4, 3, 2, 1}));
  const auto day = List({{"target_sold_on", "2026-03-02"}, {"target_limit", 2}});
  EXPECT_EQ(Numbers(day), (std::vector<int64_t>{5, 4}));
  EXPECT_EQ(Numbers(List({{"target_sold_on", "2026-03-02"},
                          {"target_limit", 10},
                          {"target_before_sold_at", day.back()["sold_at"]},
                          {"target_before_number", day.back()["sale_number"]}})),
            (std::vector<int64_t>{3, 2, 1}));
}

TEST_P(SalesHistory, BoundsTheAskedPageAndRefusesHalfACursor) {
  if (!Ready()) return;
  for (int i = 0; i < 52; ++i) Sell("2026-03-02T12:00:00Z");
  EXPECT_EQ(List().size(), 50u);
  EXPECT_EQ(List({{"target_limit", 200}}).size(), 52u);
  EXPECT_EQ(List({{"target_limit", 1}}).size(), 1u);
  for (const json& bad : {json{{"target_limit", 0}}, json{{"target_limit", 201}}, json{{"target_limit", -5}},
                          json{{"target_before_number", 3}}, json{{"target_before_sold_at", "2026-03-02T12:00:00Z"}}}) {
    EXPECT_THROW(List(bad), Error) << bad.dump();
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, SalesHistory, ::testing::ValuesIn(store::testdb::Engines()));

}  // namespace
}  // namespace tendalia::sales
