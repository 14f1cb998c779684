#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/rest.h"
#include "api/rpc.h"
#include "core/clock.h"
#include "store/database.h"

namespace tendalia::sales {

// Records a sale (the arguments of create_sale_v2) as made at `when`: the procedure passes now; the
// demo shop uses it to lay out weeks of past sales.
rpc::Reply CreateSaleAt(Context& ctx, const rpc::Args& args, Clock::time_point when);

// A sale's receipt as get_sale_receipt answers it (no rights checked: the caller has done that).
// Throws SALE_NOT_FOUND when the business has no such sale.
nlohmann::json ReceiptOf(store::Tx& tx, const std::string& business_id, const std::string& sale_id);

// A checkout recorded inside the caller's write, with the same checks and effects as
// create_sale_v2 (rights, branch, catalog prices, stock, payment): an online order becomes a sale
// through it together with its own change. A repeated `operation_id` answers the first sale.
struct CheckoutInput {
  std::string business_id, branch_id, operation_id, notes;
  std::vector<std::pair<std::string, int64_t>> lines;  // product id, quantity in thousandths
  std::string payment_method;
  double amount = 0, tendered = 0;
};
nlohmann::json RecordCheckout(store::Tx& tx, const Caller& caller, const CheckoutInput& input, Clock::time_point now);

// The payment method codes of the whole system (cash, debit_card, credit_card, transfer, other):
// what a sale or an expense may be paid with.
bool IsPaymentMethod(std::string_view method);

// The money figures of a branch over the shop's calendar days from `from_day` to `to_day`
// ("YYYY-MM-DD", both included), in cents. A sale counts on its day in the business's time zone
// unless it was cancelled: revenue is its total less VAT, after discounts, less what returns gave
// back without VAT; cost of goods is its cost less that of the units that came back. Expenses are
// the branch's, each on its own date. The dashboard and the business report show these figures,
// so both take them from here.
struct PeriodSummary {
  int64_t revenue = 0, cost_of_goods = 0, gross_profit = 0, expenses = 0, estimated_result = 0, sale_count = 0;
};
PeriodSummary SummarizePeriod(store::Tx& tx, const std::string& business_id, const std::string& branch_id,
                              const std::string& from_day, const std::string& to_day);
// Gross profit and the estimated result out of the sales' figures and the expenses.
PeriodSummary SummaryOf(int64_t revenue, int64_t cost_of_goods, int64_t sale_count, int64_t expenses);

// Sales, receipts, history, cancellation, returns and the dashboard.
void Register(rpc::Registry& procedures, rest::Registry& tables);

}  // namespace tendalia::sales
