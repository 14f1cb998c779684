#pragma once

namespace tendalia::expenses::sql {

inline constexpr const char* kInsertExpense =
    "INSERT INTO expenses (id, business_id, branch_id, category_id, supplier_id, description, amount_cents, "
    "expense_date, payment_method, notes, registered_by, entry_number, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)";

// Newest day first; expenses of one day last recorded first. Supplier and author are named
// here: the list shows the names they have now. The two reads differ only in the branch filter.
inline constexpr const char* kListForBranch =
    "SELECT e.id, e.expense_date, e.description, c.name AS category_name, s.legal_name AS supplier_name, "
    "e.payment_method, COALESCE(NULLIF(a.full_name, ''), a.email) AS registered_by_name, e.amount_cents "
    "FROM expenses e JOIN expense_categories c ON c.id = e.category_id "
    "LEFT JOIN suppliers s ON s.id = e.supplier_id LEFT JOIN accounts a ON a.id = e.registered_by "
    "WHERE e.business_id = $1 AND e.branch_id = $4 AND e.expense_date >= $2 AND e.expense_date <= $3 "
    "ORDER BY e.expense_date DESC, e.entry_number DESC";
inline constexpr const char* kListForBusiness =
    "SELECT e.id, e.expense_date, e.description, c.name AS category_name, s.legal_name AS supplier_name, "
    "e.payment_method, COALESCE(NULLIF(a.full_name, ''), a.email) AS registered_by_name, e.amount_cents "
    "FROM expenses e JOIN expense_categories c ON c.id = e.category_id "
    "LEFT JOIN suppliers s ON s.id = e.supplier_id LEFT JOIN accounts a ON a.id = e.registered_by "
    "WHERE e.business_id = $1 AND e.expense_date >= $2 AND e.expense_date <= $3 "
    "ORDER BY e.expense_date DESC, e.entry_number DESC";

inline constexpr const char* kTotalForBranch =
    "SELECT COALESCE(SUM(amount_cents), 0) AS total FROM expenses "
    "WHERE business_id = $1 AND branch_id = $2 AND expense_date >= $3 AND expense_date <= $4";

inline constexpr const char* kCategoryOfBusiness =
    "SELECT id, name, is_active FROM expense_categories WHERE id = $1 AND business_id = $2";

}  // namespace tendalia::expenses::sql
