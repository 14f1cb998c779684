#pragma once
// Expenses and expense categories in the database, as typed rows mapped by column name here only.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/database.h"

namespace tendalia::expenses {

struct NewExpense {
  std::string id, business_id, branch_id, category_id;
  std::optional<std::string> supplier_id;
  std::string description;
  int64_t amount_cents = 0;
  std::string expense_date, payment_method;
  std::optional<std::string> notes;
  std::string registered_by;
  int64_t entry_number = 0;
  std::string created_at;
};
void InsertExpense(store::Tx& tx, const NewExpense& expense);

struct ExpenseRow {
  std::string id, expense_date, description, category_name;
  std::optional<std::string> supplier_name;
  std::string payment_method;
  std::optional<std::string> registered_by_name;
  int64_t entry_number = 0, amount_cents = 0;
};
// Which expenses a list or its figures cover: the days from `from_day` to `to_day` (both included)
// of one branch, or of every branch of the business when no branch is given.
struct ExpenseScope {
  std::string business_id;
  std::optional<std::string> branch_id;
  std::string from_day, to_day;
};
struct ExpensePage {
  int64_t limit = 50;
  // The (expense_date, entry_number) of the last row shown; none for the newest page.
  std::optional<std::pair<std::string, int64_t>> before;
};
// One page of the scope's expenses, newest first.
std::vector<ExpenseRow> ListExpenses(store::Tx& tx, const ExpenseScope& scope, const ExpensePage& page);

struct ExpenseSummary {
  int64_t count = 0, total_cents = 0;
};
// How many expenses the whole scope holds and what they add up to.
ExpenseSummary SummarizeExpenses(store::Tx& tx, const ExpenseScope& scope);

struct Category {
  std::string id, name;
  bool is_active = false;
};
std::optional<Category> FindCategory(store::Tx& tx, const std::string& business_id, const std::string& category_id);

}  // namespace tendalia::expenses
