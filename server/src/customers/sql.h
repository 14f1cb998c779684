#pragma once

namespace tendalia::customers::sql {

// Purchases count the sales linked to the customer that were not cancelled, at what was kept.
// Sales depend on customers (a sale checks its customer here), so the totals cannot be asked of
// the sales area without a cycle: they are the one read of its table, until sales keep them.
inline constexpr const char* kList =
    "SELECT c.id, c.name, c.rut, c.phone, c.email, c.address, c.notes, c.is_active, "
    "COUNT(s.id) AS purchase_count, COALESCE(SUM(s.total_cents - s.refunded_cents), 0) AS purchased_cents "
    "FROM customers c "
    "LEFT JOIN sales s ON s.customer_id = c.id AND s.status <> 'cancelled' "
    "WHERE c.business_id = $1 AND ($2 = TRUE OR c.is_active = TRUE) AND ($3 = '' OR lower(c.name) LIKE $3 "
    "OR lower(COALESCE(c.rut, '')) LIKE $3 OR lower(COALESCE(c.phone, '')) LIKE $3) "
    "GROUP BY c.id ORDER BY c.name COLLATE es_sort, c.id";

inline constexpr const char* kCustomerOfBusiness =
    "SELECT id, name, rut, is_active FROM customers WHERE id = $1 AND business_id = $2";

}  // namespace tendalia::customers::sql
