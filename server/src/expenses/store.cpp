#include "expenses/store.h"

#include "expenses/expenses.h"
#include "expenses/sql.h"

namespace tendalia::expenses {

void InsertExpense(store::Tx& tx, const NewExpense& e) {
  tx.query(sql::kInsertExpense, {e.id, e.business_id, e.branch_id, e.category_id, store::OrNull(e.supplier_id),
                                 e.description, e.amount_cents, e.expense_date, e.payment_method,
                                 store::OrNull(e.notes), e.registered_by, e.entry_number, e.created_at});
}

std::vector<ExpenseRow> ListExpenses(store::Tx& tx, const std::string& business_id,
                                     const std::optional<std::string>& branch_id, const std::string& from_day,
                                     const std::string& to_day) {
  const auto found = branch_id ? tx.query(sql::kListForBranch, {business_id, from_day, to_day, *branch_id})
                               : tx.query(sql::kListForBusiness, {business_id, from_day, to_day});
  std::vector<ExpenseRow> rows;
  for (const auto& r : found.rows) {
    rows.push_back({.id = r.text("id"),
                    .expense_date = r.text("expense_date"),
                    .description = r.text("description"),
                    .category_name = r.text("category_name"),
                    .supplier_name = r.optional_text("supplier_name"),
                    .payment_method = r.text("payment_method"),
                    .registered_by_name = r.optional_text("registered_by_name"),
                    .amount_cents = r.integer("amount_cents")});
  }
  return rows;
}

int64_t TotalForBranch(store::Tx& tx, const std::string& business_id, const std::string& branch_id,
                       const std::string& from_day, const std::string& to_day) {
  return tx.query(sql::kTotalForBranch, {business_id, branch_id, from_day, to_day}).rows.at(0).integer("total");
}

std::optional<Category> FindCategory(store::Tx& tx, const std::string& business_id, const std::string& category_id) {
  const auto found = tx.query(sql::kCategoryOfBusiness, {category_id, business_id});
  if (found.rows.empty()) return std::nullopt;
  const auto& r = found.rows[0];
  return Category{r.text("id"), r.text("name"), r.boolean("is_active")};
}

}  // namespace tendalia::expenses
