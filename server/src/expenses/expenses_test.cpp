// Expenses through the procedures, as a signed-in person calls them, on both engines.

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <date/date.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <vector>

#include "app_testing.h"
#include "auth/accounts.h"
#include "core/error.h"
#include "core/ids.h"
#include "sales/sales.h"
#include "store/operations.h"
#include "store/test_databases.h"
#include "workspace/workspace.h"

namespace tendalia::expenses {
namespace {

using nlohmann::json;

// Each test runs once per storage engine. The tests start from the base's signed-in admin_,
// business_ and branch_, plus a second active branch and one active category added here, so a
// plain expense can be recorded at once.
class Expenses : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // The inserts below go through app_ and business_, which the base set-up provides, so they run
    // only once it reports being ready.
    if (!Ready()) return;
    second_branch_ = Branch(business_, "Sucursal Norte", true);
    rent_ = Category(business_, "Arriendo", true);
  }
  // Writes the row straight into the table, so a test can have a branch that is already closed, or
  // one in another business, without any procedure's checks in between. Answers the new id.
  std::string Branch(const std::string& business, const std::string& name, bool active) {
    const auto id = NewUuid();
    app_->db().Write([&](store::Tx& tx) {
      tx.query("INSERT INTO branches (id, business_id, name, is_active, created_at) VALUES ($1, $2, $3, $4, $5)",
               {id, business, name, active, NowIso()});
    });
    return id;
  }
  // Passing active = false gives a retired category, which create_expense must refuse.
  std::string Category(const std::string& business, const std::string& name, bool active) {
    const auto id = NewUuid();
    app_->db().Write([&](store::Tx& tx) {
      tx.query(
          "INSERT INTO expense_categories (id, business_id, name, is_active, created_at) VALUES ($1, $2, $3, $4, $5)",
          {id, business, name, active, NowIso()});
    });
    return id;
  }
  // The name goes into legal_name; the expense list shows it back as supplier_name.
  std::string Supplier(const std::string& business, const std::string& name, bool active) {
    const auto id = NewUuid();
    app_->db().Write([&](store::Tx& tx) {
      tx.query("INSERT INTO suppliers (id, business_id, legal_name, is_active, created_at) VALUES ($1, $2, $3, $4, $5)",
               {id, business, name, active, NowIso()});
    });
    return id;
  }

  // A request that create_expense accepts as it stands, so a test can spoil one field and know the
  // refusal came from it. The amount is in pesos. Each call makes a new operation id: two calls
  // record two expenses, while sending the same JSON twice repeats one. An empty `branch` here
  // means branch_, so a test that wants an empty target_branch_id must set it on the result.
  json ExpenseArgs(const std::string& day, double amount, const std::string& branch = "") {
    return {{"target_business_id", business_},
            {"target_branch_id", branch.empty() ? branch_ : branch},
            {"target_category_id", rent_},
            {"target_description", "Arriendo del local"},
            {"target_amount", amount},
            {"target_expense_date", day},
            {"target_payment_method", "transfer"},
            {"target_supplier_id", nullptr},
            {"target_notes", ""},
            {"target_operation_id", NewUuid()}};
  }
  // Calls as admin_ unless another caller is given. A refusal arrives as a thrown Error, not in
  // the returned body.
  json Create(const json& args, const Caller* as = nullptr) {
    return app_->Invoke(as ? *as : admin_, "create_expense", args).body;
  }
  // The branch is JSON so that a test can pass null, which reads every branch. The keys of `page`
  // are merged over the arguments last; by default there are none and the server picks the page
  // size.
  json List(const json& branch, const std::string& from, const std::string& to, const Caller* as = nullptr,
            const json& page = json::object()) {
    json args = {{"target_business_id", business_},
                 {"target_date_from", from},
                 {"target_date_to", to},
                 {"target_branch_id", branch}};
    args.update(page);
    return app_->Invoke(as ? *as : admin_, "list_expenses", args).body;
  }
  // Takes the same scope as List but no page, so the two can be compared over one period.
  json Summary(const json& branch, const std::string& from, const std::string& to) {
    return app_
        ->Invoke(admin_, "get_expenses_summary",
                 {{"target_business_id", business_},
                  {"target_date_from", from},
                  {"target_date_to", to},
                  {"target_branch_id", branch}})
        .body;
  }
  // The code word a call was refused with, or "" when it went through.
  std::string RefusalOf(const std::function<void()>& call) {
    // Only Error is caught: any other exception escapes and fails the test. A call that goes
    // through gives "", which matches no expected code, so a missing refusal fails too.
    try {
      call();
    } catch (const Error& e) {
      return e.code;
    }
    return "";
  }

  std::string second_branch_, rent_;
};

// Takes whole seconds with a literal T and Z, as in 2026-03-10T15:00:00Z; the value converts to
// the clock's own precision on return.
Clock::time_point Utc(const std::string& iso) {
  std::istringstream in(iso);
  date::sys_time<std::chrono::seconds> t;
  in >> date::parse("%FT%TZ", t);
  return t;
}

// The dashboard counts the branch's expenses of the range's first and last day, and none of the
// days around it or of another branch; the result is gross profit less those expenses.
TEST_P(Expenses, DashboardTakesTheBranchsExpensesOfTheRange) {
  // The opening stock of 100 covers the sale of two units below, and the prices give the revenue
  // and cost the dashboard must report.
  const auto product = app_->Invoke(admin_, "create_product",
                                    {{"target_business_id", business_},
                                     {"target_internal_code", "K-1"},
                                     {"target_name", "Café"},
                                     {"target_purchase_price", 700},
                                     {"target_sale_price", 1190},
                                     {"target_unit_code", "unidad"},
                                     {"target_branch_id", branch_},
                                     {"target_initial_stock", 100}})
                           .body.get<std::string>();
  // The sale is recorded through CreateSaleAt because it takes the moment of the sale: the test
  // needs it on 10 March, whatever day it runs. 15:00 UTC is still 10 March across the Americas.
  Context context{app_->services(), admin_, "", ""};
  sales::CreateSaleAt(context,
                      rpc::Args({{"target_business_id", business_},
                                 {"target_branch_id", branch_},
                                 {"target_items", {{{"product_id", product}, {"quantity", 2}}}},
                                 {"target_discount_amount", 0},
                                 {"target_payments", {{{"method", "cash"}, {"amount", 2380}, {"tendered", 2380}}}},
                                 {"target_notes", ""},
                                 {"target_operation_id", NewUuid()}}),
                      Utc("2026-03-10T15:00:00Z"));
  // The amounts are chosen so that a wrong total tells which expense slipped in: 55000 is right
  // for March, 55100 would include 28 February, 55200 would include 1 April and 55999 the other
  // branch.
  Create(ExpenseArgs("2026-02-28", 100));  // the day before
  Create(ExpenseArgs("2026-03-01", 40000));
  Create(ExpenseArgs("2026-03-31", 15000));
  Create(ExpenseArgs("2026-04-01", 200));  // the day after
  Create(ExpenseArgs("2026-03-15", 999, second_branch_));

  const auto summary = [&](const char* from, const char* to) {
    return app_
        ->Invoke(admin_, "get_dashboard_summary",
                 {{"target_business_id", business_},
                  {"target_branch_id", branch_},
                  {"target_date_from", from},
                  {"target_date_to", to}})
        .body;
  };
  const auto march = summary("2026-03-01", "2026-03-31");
  EXPECT_EQ(march["revenue"], 2000);      // 2 × 1190 with VAT included: 2000 net
  EXPECT_EQ(march["gross_profit"], 600);  // less 2 × 700 of cost
  EXPECT_EQ(march["expenses"], 55000);
  // The result may be negative: 600 of gross profit less 55000 of expenses is -54400.
  EXPECT_EQ(march["estimated_result"], 600 - 55000);
  // A range of one day still includes that day's expense. The sale of the 10th falls outside it,
  // so the result is the expense alone, below zero.
  const auto first_day = summary("2026-03-01", "2026-03-01");
  EXPECT_EQ(first_day["expenses"], 40000);
  EXPECT_EQ(first_day["estimated_result"], -40000);
  // Moving both ends inwards by one day drops both March expenses but keeps the sale, which shows
  // that the two ends are included in the range above.
  const auto quiet = summary("2026-03-02", "2026-03-30");
  EXPECT_EQ(quiet["expenses"], 0);
  EXPECT_EQ(quiet["estimated_result"], 600);
  // 100 + 40000 + 15000 + 200; the 999 of the second branch stays out however wide the range.
  EXPECT_EQ(summary("2026-02-01", "2026-04-30")["expenses"], 55300);
}

// What create_expense refuses, and that a refused expense leaves nothing behind.
TEST_P(Expenses, RefusesWhatCannotBeRecorded) {
  std::string other_business;
  Caller viewer;
  // Makes a second business with its own owner, and a person whose only membership is as viewer of
  // business_. Their ids exist only once created, hence the variables filled from inside the
  // transaction.
  app_->db().Write([&](store::Tx& tx) {
    const auto owner = auth::CreateAccount(tx, "otro@tienda.cl", "Otro", std::string("clave-segura-1"), true);
    other_business = workspace::CreateBusiness(tx, owner.id, {"Otro", "Otro SpA", ""});
    const auto account = auth::CreateAccount(tx, "mira@tienda.cl", "Mira", std::string("clave-segura-1"), true);
    tx.query(
        "INSERT INTO memberships (id, account_id, business_id, role, status, created_at) "
        "VALUES ($1, $2, $3, 'viewer', 'active', $4)",
        {NewUuid(), account.id, business_, NowIso()});
    viewer = {account.id, "", account.email};
  });
  // Each kind of reference comes in two forms: inactive in this business, and active in the other
  // one. The foreign rows are active so that only their owner can be the reason for refusing them.
  const auto closed_branch = Branch(business_, "Sucursal cerrada", false);
  const auto foreign_branch = Branch(other_business, "Sucursal ajena", true);
  const auto retired = Category(business_, "Antigua", false);
  const auto foreign_category = Category(other_business, "Ajena", true);
  const auto retired_supplier = Supplier(business_, "Proveedor antiguo", false);
  const auto foreign_supplier = Supplier(other_business, "Proveedor ajeno", true);

  // One spoiled field per case, with the code it must give. 1e12 is a whole number of pesos, so
  // only the separate amount bound can refuse it; 2026 is not a leap year, so it has no 29
  // February.
  const struct {
    const char* what;
    const char* field;
    json value;
    const char* code;
  } cases[] = {
      {"zero pesos", "target_amount", 0, "INVALID_AMOUNT"},
      {"a negative amount", "target_amount", -5000, "INVALID_AMOUNT"},
      {"cents", "target_amount", 1990.5, "INVALID_AMOUNT"},
      {"past the amount bound", "target_amount", 1e12, "AMOUNT_TOO_LARGE"},
      {"one visible character", "target_description", "  L  ", "INVALID_DESCRIPTION"},
      {"a day that does not exist", "target_expense_date", "2026-02-29", "INVALID_DATE"},
      {"an unknown payment method", "target_payment_method", "cheque", "INVALID_PAYMENT"},
      {"no branch (none active)", "target_branch_id", "", "INVALID_BRANCH"},
      {"a closed branch", "target_branch_id", closed_branch, "INVALID_BRANCH"},
      {"another business's branch", "target_branch_id", foreign_branch, "INVALID_BRANCH"},
      {"a retired category", "target_category_id", retired, "INVALID_CATEGORY"},
      {"another business's category", "target_category_id", foreign_category, "INVALID_CATEGORY"},
      {"a retired supplier", "target_supplier_id", retired_supplier, "INVALID_SUPPLIER"},
      {"another business's supplier", "target_supplier_id", foreign_supplier, "INVALID_SUPPLIER"},
  };
  // The arguments are rebuilt for each case, so no earlier spoiled field or operation id carries
  // over.
  for (const auto& c : cases) {
    auto args = ExpenseArgs("2026-03-05", 1000);
    args[c.field] = c.value;
    EXPECT_EQ(RefusalOf([&] { Create(args); }), c.code) << c.what;
  }
  // Reading is not recording: a role that only reads expenses cannot add one.
  EXPECT_EQ(RefusalOf([&] { Create(ExpenseArgs("2026-03-05", 1000), &viewer); }), "42501");
  // Shows two things at once: the viewer may read, and none of the refused calls above left an
  // expense in branch_ during the year.
  EXPECT_EQ(List(branch_, "2026-01-01", "2026-12-31", &viewer).size(), 0u);
  // Reading checks the branch's owner as well, so another business's expenses cannot be listed by
  // naming its branch.
  EXPECT_EQ(RefusalOf([&] { List(foreign_branch, "2026-01-01", "2026-12-31"); }), "INVALID_BRANCH");
}

// A repeated operation id answers the first result and records nothing new; an id another kind of
// change already took is refused rather than answered as if the expense were recorded.
TEST_P(Expenses, AnOperationIdRecordsOneExpense) {
  // The same JSON is sent twice, operation id included, as a client does when it retries.
  const auto args = ExpenseArgs("2026-03-05", 25000);
  const auto first = Create(args);
  const auto again = Create(args);
  // The whole answer must match, including expense_id, so the retry got the stored answer and not
  // a new expense.
  EXPECT_EQ(again, first);
  EXPECT_EQ(List(branch_, "2026-03-01", "2026-03-31").size(), 1u);
  Create(ExpenseArgs("2026-03-05", 25000));  // the same expense with a new id is a second one
  EXPECT_EQ(List(branch_, "2026-03-01", "2026-03-31").size(), 2u);

  auto taken = ExpenseArgs("2026-03-05", 25000);
  // Takes the id as a cancelled sale would: claims it, then stores an empty answer. The claim must
  // come back empty, meaning that nobody had used the id before.
  app_->db().Write([&](store::Tx& tx) {
    const auto id = taken["target_operation_id"].get<std::string>();
    ASSERT_FALSE(store::ClaimOperation(tx, business_, id, "cancel_sale"));
    store::FinishOperation(tx, business_, id, json::object());
  });
  EXPECT_EQ(RefusalOf([&] { Create(taken); }), "OPERATION_ID_IN_USE");
  // Still the two expenses from before: the refused call added none.
  EXPECT_EQ(List(branch_, "2026-03-01", "2026-03-31").size(), 2u);
}

// The list: one branch over calendar days as stored, newest day first and, within a day, the last
// recorded first; every branch when none is given; nothing for a period that ends before it starts.
TEST_P(Expenses, ListsNewestFirstWithTheirNames) {
  const auto supplier = Supplier(business_, "Inmobiliaria Sur", true);
  auto with_supplier = ExpenseArgs("2026-03-31", 350000);
  with_supplier["target_supplier_id"] = supplier;
  // The surrounding spaces must be gone when the list gives the description back.
  with_supplier["target_description"] = "  Arriendo de marzo  ";
  with_supplier["target_notes"] = "Pagado con transferencia";
  Create(with_supplier);
  // These two share a day, so only the order of recording can separate them: 200, recorded second,
  // must come before 100.
  Create(ExpenseArgs("2026-03-01", 100));
  Create(ExpenseArgs("2026-03-01", 200));
  Create(ExpenseArgs("2026-03-01", 300, second_branch_));

  const auto rows = List(branch_, "2026-03-01", "2026-03-31");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["expense_date"], "2026-03-31");
  EXPECT_EQ(rows[0]["description"], "Arriendo de marzo");
  EXPECT_EQ(rows[0]["supplier_name"], "Inmobiliaria Sur");
  EXPECT_EQ(rows[0]["category_name"], "Arriendo");
  EXPECT_EQ(rows[0]["payment_method"], "transfer");
  EXPECT_EQ(rows[0]["registered_by_name"], "Dueña");
  EXPECT_EQ(rows[0]["amount"], 350000);
  EXPECT_EQ(rows[1]["amount"], 200);
  EXPECT_EQ(rows[2]["amount"], 100);
  // An expense without a supplier is still listed, with a null name.
  EXPECT_TRUE(rows[2]["supplier_name"].is_null());

  // A null branch adds the second branch's 300 to the three rows above.
  EXPECT_EQ(List(nullptr, "2026-03-01", "2026-03-31").size(), 4u);
  // The same day at both ends is a period of one day, not an empty one.
  EXPECT_EQ(List(branch_, "2026-03-31", "2026-03-31").size(), 1u);
  EXPECT_EQ(List(branch_, "2026-03-31", "2026-03-01").size(), 0u);
}

// Sixty-one expenses (more than a page) over a few days, most of them on the same days and split
// between two branches; each amount names its expense.
TEST_P(Expenses, PagesRunNewestFirstAndTheFiguresCoverTheWholePeriod) {
  struct Made {
    std::string day, branch;
    int amount = 0;
  };
  std::vector<Made> made;
  const std::vector<std::string> days{"2026-03-05", "2026-03-02", "2026-03-05", "2026-02-28", "2026-03-09"};
  // Days repeat every five expenses and branches every three, so both are mixed in every stretch.
  // 25 of the 61 fall on 2026-03-05 and 21 go to the second branch. The days are not in order, so
  // recording order alone cannot pass for the list's order. Amounts run from 1000 to 1060 without
  // repeats.
  for (int i = 0; i < 61; ++i) {
    const Made m{days[static_cast<size_t>(i % 5)], i % 3 == 0 ? second_branch_ : branch_, 1000 + i};
    Create(ExpenseArgs(m.day, m.amount, m.branch));
    made.push_back(m);
  }
  // Newest day first and, within a day, the last recorded first: the order the pages must follow.
  const auto expected = [&](const std::optional<std::string>& branch, const std::string& from, const std::string& to) {
    // Works out the answer from the test's own record, without the server. Days are compared as
    // text, which follows the calendar for YYYY-MM-DD.
    std::vector<std::pair<std::string, int>> keyed;  // (day, recorded order)
    for (size_t i = 0; i < made.size(); ++i) {
      if ((!branch || made[i].branch == *branch) && made[i].day >= from && made[i].day <= to)
        keyed.emplace_back(made[i].day, static_cast<int>(i));
    }
    // Comparing pairs with > sorts by day first and by recording order within a day, both
    // descending.
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a > b; });
    std::vector<int> amounts;
    for (const auto& [day, i] : keyed) amounts.push_back(made[static_cast<size_t>(i)].amount);
    return amounts;
  };
  const auto amounts = [](const json& rows) {
    std::vector<int> out;
    for (const auto& r : rows) out.push_back(r["amount"].get<int>());
    return out;
  };
  struct Case {
    json branch;
    std::string from, to;
  };
  // The three scopes hold 61, 32 and 17 expenses, so only the first overflows the default page of
  // 50. The third leaves out 2026-03-09, checking the upper end of the period on one branch.
  for (const auto& c : {Case{nullptr, "2026-02-01", "2026-03-31"}, Case{branch_, "2026-03-01", "2026-03-31"},
                        Case{second_branch_, "2026-02-28", "2026-03-05"}}) {
    // A null branch becomes nullopt, which `expected` reads as every branch.
    const auto branch = c.branch.is_null() ? std::nullopt : std::optional(c.branch.get<std::string>());
    const auto want = expected(branch, c.from, c.to);
    const auto first = List(c.branch, c.from, c.to);
    EXPECT_EQ(
        amounts(first),
        std::vector<int>(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(50, want.size()))));

    // Pages of 7 end inside runs of one day; following the cursor gives every expense once, in order.
    std::vector<int> seen;
    json page = List(c.branch, c.from, c.to, nullptr, {{"target_limit", 7}});
    // The largest scope needs nine pages (eight of 7 and one of 5). The bound of 20 ends the test
    // if a cursor that does not advance keeps returning full pages.
    for (int pages = 1; true; ++pages) {
      ASSERT_LT(pages, 20);
      for (const auto a : amounts(page)) seen.push_back(a);
      // A short page is the last one. Leaving here also means that page.back() below has a row to
      // read.
      if (page.size() < 7) break;
      // The next page starts after the last row seen, named by its day and entry number together;
      // the day alone would not do, since many expenses share it.
      page = List(c.branch, c.from, c.to, nullptr,
                  {{"target_limit", 7},
                   {"target_before_expense_date", page.back()["expense_date"]},
                   {"target_before_number", page.back()["entry_number"]}});
    }
    // Comparing the whole sequence catches an expense skipped or repeated where two pages meet, as
    // well as a wrong order.
    EXPECT_EQ(seen, want) << c.from << " " << c.to;

    // The figures are those of every expense in the scope, not of the first page.
    int64_t sum = 0;
    for (const auto a : want) sum += a;
    const auto summary = Summary(c.branch, c.from, c.to);
    // In the first case this is 61, more than the first page could give.
    EXPECT_EQ(summary["expense_count"], want.size());
    EXPECT_EQ(summary["total"], sum);
  }
  // A period that ends before it starts gives a total of zero, not an error.
  EXPECT_EQ(Summary(branch_, "2026-03-31", "2026-03-01")["total"], 0);

  // A page size outside 1–200 or half a cursor is refused, not cut or ignored.
  for (const json& bad : {json{{"target_limit", 0}}, json{{"target_limit", 201}}, json{{"target_before_number", 3}},
                          json{{"target_before_expense_date", "2026-03-05"}}}) {
    // The valid scope around each bad page setting leaves that setting as the only reason to
    // throw.
    EXPECT_THROW(List(nullptr, "2026-02-01", "2026-03-31", nullptr, bad), Error) << bad.dump();
  }
}

// The engine's name becomes the suffix of each test's name, so a failure tells which engine it
// happened on.
INSTANTIATE_TEST_SUITE_P(Engines, Expenses, ::testing::ValuesIn(store::testdb::Engines()),
                         [](const auto& engine) { return engine.param; });

}  // namespace
}  // namespace tendalia::expenses
