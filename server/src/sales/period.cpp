/*
 * Turns a branch's sales days and expenses into one profit summary for a range of days.
 */
#include "expenses/expenses.h"
#include "sales/rules.h"
#include "sales/sales.h"
#include "sales/store.h"

namespace tendalia::sales {

// The result may be negative: revenue 1000, cost 600 and expenses 500 give a gross profit of 400
// and an estimated result of -100.
PeriodSummary SummaryOf(int64_t revenue, int64_t cost_of_goods, int64_t sale_count, int64_t expenses) {
  PeriodSummary s;
  s.revenue = revenue;
  s.cost_of_goods = cost_of_goods;
  s.gross_profit = revenue - cost_of_goods;
  s.expenses = expenses;
  s.estimated_result = s.gross_profit - expenses;
  s.sale_count = sale_count;
  return s;
}

// Both days count, and sales and expenses are read in the caller's transaction.
PeriodSummary SummarizePeriod(store::Tx& tx, const std::string& business_id, const std::string& branch_id,
                              const std::string& from_day, const std::string& to_day) {
  const auto sales = SumDays(FiguresByDay(tx, branch_id, from_day, to_day), from_day, to_day);
  return SummaryOf(sales.revenue, sales.cost, sales.sale_count,
                   expenses::TotalForBranch(tx, business_id, branch_id, from_day, to_day));
}

}  // namespace tendalia::sales
