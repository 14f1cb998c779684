#pragma once

namespace tendalia::expenses::sql {

inline constexpr const char* kInsertExpense =
    "INSERT INTO expenses (id, business_id, branch_id, category_id, supplier_id, description, amount_cents, "
    "expense_date, payment_method, notes, registered_by, entry_number, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)";

// Newest day first; expenses of one day last recorded first, a page at a time: the next page starts
// after (expense_date, entry_number) of the last row shown. The range on expense_date alone lets both
// engines walk expenses_business_recent / expenses_branch_recent backwards; the OR only drops the rows
// of that same day already shown. Supplier and author are named here: the list shows the names they
// have now.
#define TENDALIA_EXPENSE_LIST                                                                             \
  "SELECT e.id, e.expense_date, e.entry_number, e.description, c.name AS category_name, "                 \
  "s.legal_name AS supplier_name, e.payment_method, COALESCE(NULLIF(a.full_name, ''), a.email) AS "       \
  "registered_by_name, e.amount_cents FROM expenses e JOIN expense_categories c ON c.id = e.category_id " \
  "LEFT JOIN suppliers s ON s.id = e.supplier_id LEFT JOIN accounts a ON a.id = e.registered_by "         \
  "WHERE e.business_id = $1 AND e.expense_date >= $2 AND e.expense_date <= $3 "
#define TENDALIA_EXPENSE_ORDER " ORDER BY e.expense_date DESC, e.entry_number DESC LIMIT $4"
inline constexpr const char* kListForBusiness = TENDALIA_EXPENSE_LIST TENDALIA_EXPENSE_ORDER;
inline constexpr const char* kListForBusinessBefore = TENDALIA_EXPENSE_LIST
    "AND e.expense_date <= $5 AND (e.expense_date < $5 OR e.entry_number < $6)" TENDALIA_EXPENSE_ORDER;
inline constexpr const char* kListForBranch = TENDALIA_EXPENSE_LIST "AND e.branch_id = $5" TENDALIA_EXPENSE_ORDER;
inline constexpr const char* kListForBranchBefore = TENDALIA_EXPENSE_LIST
    "AND e.branch_id = $5 AND e.expense_date <= $6 AND (e.expense_date < $6 OR e.entry_number < "
    "$7)" TENDALIA_EXPENSE_ORDER;
#undef TENDALIA_EXPENSE_ORDER
#undef TENDALIA_EXPENSE_LIST

// The figures of the whole period, however many pages the list shows of it.
inline constexpr const char* kSummaryForBusiness =
    "SELECT COUNT(*) AS expense_count, COALESCE(SUM(amount_cents), 0) AS total FROM expenses "
    "WHERE business_id = $1 AND expense_date >= $2 AND expense_date <= $3";
inline constexpr const char* kSummaryForBranch =
    "SELECT COUNT(*) AS expense_count, COALESCE(SUM(amount_cents), 0) AS total FROM expenses "
    "WHERE business_id = $1 AND expense_date >= $2 AND expense_date <= $3 AND branch_id = $4";

inline constexpr const char* kCategoryOfBusiness =
    "SELECT id, name, is_active FROM expense_categories WHERE id = $1 AND business_id = $2";

}  // namespace tendalia::expenses::sql
