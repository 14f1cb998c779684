/*
 * Binds expense values to the statements of sql.h and turns result rows into plain structs, all
 * inside the caller's transaction. ListExpenses and SummarizeExpenses take the same ExpenseScope,
 * so a page and its totals cover the same days and branches. Parameters are positional, so their
 * order here must follow the placeholders there.
 */
#include "expenses/store.h"

#include "expenses/expenses.h"
#include "expenses/sql.h"

namespace tendalia::expenses {

void InsertExpense(store::Tx& tx, const NewExpense& e) {
  tx.query(sql::kInsertExpense, {e.id, e.business_id, e.branch_id, e.category_id, store::OrNull(e.supplier_id),
                                 e.description, e.amount_cents, e.expense_date, e.payment_method,
                                 store::OrNull(e.notes), e.registered_by, e.entry_number, e.created_at});
}

std::vector<ExpenseRow> ListExpenses(store::Tx& tx, const ExpenseScope& scope, const ExpensePage& page) {
  std::vector<store::Param> params{scope.business_id, scope.from_day, scope.to_day, page.limit};
  // Placeholders follow push order: $1 to $4 are fixed, a branch takes $5, and the cursor takes
  // the next two, so $6 and $7 with a branch but $5 and $6 without.
  if (scope.branch_id) params.emplace_back(*scope.branch_id);
  if (page.before) {
    params.emplace_back(page.before->first);
    params.emplace_back(page.before->second);
  }
  const char* statement = scope.branch_id ? (page.before ? sql::kListForBranchBefore : sql::kListForBranch)
                                          : (page.before ? sql::kListForBusinessBefore : sql::kListForBusiness);
  std::vector<ExpenseRow> rows;
  for (const auto& r : tx.query(statement, params).rows) {
    rows.push_back({.id = r.text("id"),
                    .expense_date = r.text("expense_date"),
                    .description = r.text("description"),
                    .category_name = r.text("category_name"),
                    .supplier_name = r.optional_text("supplier_name"),
                    .payment_method = r.text("payment_method"),
                    .registered_by_name = r.optional_text("registered_by_name"),
                    .entry_number = r.integer("entry_number"),
                    .amount_cents = r.integer("amount_cents")});
  }
  return rows;
}

ExpenseSummary SummarizeExpenses(store::Tx& tx, const ExpenseScope& scope) {
  const auto found =
      scope.branch_id
          ? tx.query(sql::kSummaryForBranch, {scope.business_id, scope.from_day, scope.to_day, *scope.branch_id})
          : tx.query(sql::kSummaryForBusiness, {scope.business_id, scope.from_day, scope.to_day});
  // An aggregate without GROUP BY yields one row even when no expense matches, so at(0) holds and
  // COALESCE makes that total 0 rather than null.
  const auto& r = found.rows.at(0);
  return {r.integer("expense_count"), r.integer("total")};
}

int64_t TotalForBranch(store::Tx& tx, const std::string& business_id, const std::string& branch_id,
                       const std::string& from_day, const std::string& to_day) {
  // Filled by position from four strings, so swapped arguments would still compile. The branch is
  // set even when it is an empty string, which selects the branch statement.
  return SummarizeExpenses(tx, {business_id, branch_id, from_day, to_day}).total_cents;
}

std::optional<Category> FindCategory(store::Tx& tx, const std::string& business_id, const std::string& category_id) {
  const auto found = tx.query(sql::kCategoryOfBusiness, {category_id, business_id});
  // A category of another business looks the same as a missing one; an inactive one is still
  // returned, with is_active false.
  if (found.rows.empty()) return std::nullopt;
  const auto& r = found.rows[0];
  return Category{r.text("id"), r.text("name"), r.boolean("is_active")};
}

}  // namespace tendalia::expenses
