#pragma once
// The statements of online sales. Valid on SQLite and PostgreSQL alike.

namespace tendalia::online::sql {

// A storefront by its address; the settings row is optional (on, first branch).
inline constexpr const char* kStorefrontBySlug =
    "SELECT b.id AS business_id, b.public_store_slug AS slug, s.branch_id AS branch_id, "
    "COALESCE(s.is_enabled, TRUE) AS is_enabled "
    "FROM businesses b LEFT JOIN storefront_settings s ON s.business_id = b.id WHERE b.public_store_slug = $1";
inline constexpr const char* kStorefrontOfBusiness =
    "SELECT b.id AS business_id, b.public_store_slug AS slug, s.branch_id AS branch_id, "
    "COALESCE(s.is_enabled, TRUE) AS is_enabled "
    "FROM businesses b LEFT JOIN storefront_settings s ON s.business_id = b.id WHERE b.id = $1";
inline constexpr const char* kFirstActiveBranch =
    "SELECT id FROM branches WHERE business_id = $1 AND is_active = TRUE ORDER BY created_at, id LIMIT 1";
inline constexpr const char* kSlugTaken = "SELECT id FROM businesses WHERE public_store_slug = $1 AND id <> $2";
inline constexpr const char* kSetSlug = "UPDATE businesses SET public_store_slug = $2, updated_at = $3 WHERE id = $1";
inline constexpr const char* kSaveSettings =
    "INSERT INTO storefront_settings (business_id, branch_id, is_enabled, updated_at) VALUES ($1, $2, $3, $4) "
    "ON CONFLICT (business_id) DO UPDATE SET branch_id = $2, is_enabled = $3, updated_at = $4";

// What the storefront offers: active products the selling branch keeps stock of, by name.
inline constexpr const char* kPublicProducts =
    "SELECT p.id AS id, p.internal_code AS code, p.name AS name, p.description AS description, "
    "p.unit_code AS unit_code, p.sale_price_cents AS price_cents, p.image_path AS image_path, "
    "s.quantity_milli AS stock_milli "
    "FROM products p JOIN inventory_stock s ON s.product_id = p.id AND s.branch_id = $2 "
    "WHERE p.business_id = $1 AND p.is_active = TRUE "
    "ORDER BY p.name COLLATE es_sort, p.internal_code";
inline constexpr const char* kBranchStock =
    "SELECT quantity_milli FROM inventory_stock WHERE product_id = $1 AND branch_id = $2";

inline constexpr const char* kInsertOrder =
    "INSERT INTO online_orders (id, business_id, branch_id, order_number, reference, request_id, status, "
    "customer_name, customer_phone, customer_email, delivery_address, notes, total_cents, created_at, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, 'pending', $7, $8, $9, $10, $11, $12, $13, $13)";
inline constexpr const char* kInsertItem =
    "INSERT INTO online_order_items (order_id, position, product_id, product_name, quantity_milli, "
    "unit_price_cents) VALUES ($1, $2, $3, $4, $5, $6)";

// A page of the business's orders, newest first; the next page starts below the order_number of the
// last order shown (numbers follow the order in which orders were placed). The list and the watcher
// poll often, so neither may grow with years of orders.
#define TENDALIA_ORDER_LIST                                                                                 \
  "SELECT o.id, o.reference, o.created_at, o.status, o.customer_name, o.customer_phone, o.customer_email, " \
  "o.delivery_address, o.notes, o.total_cents, o.sale_id, o.sale_number, o.order_number "                   \
  "FROM online_orders o WHERE o.business_id = $1 "
inline constexpr const char* kListOrders = TENDALIA_ORDER_LIST "ORDER BY o.order_number DESC LIMIT $2";
inline constexpr const char* kListOrdersBefore =
    TENDALIA_ORDER_LIST "AND o.order_number < $3 ORDER BY o.order_number DESC LIMIT $2";
#undef TENDALIA_ORDER_LIST
// The items of the orders numbered from $2 to $3: a page holds every order between its first and last.
inline constexpr const char* kListItems =
    "SELECT i.order_id, i.product_name, i.quantity_milli, i.unit_price_cents "
    "FROM online_order_items i JOIN online_orders o ON o.id = i.order_id WHERE "
    "o.business_id = $1 AND o.order_number >= $2 AND o.order_number <= $3 "
    "ORDER BY i.order_id, i.position";
// The orders still to handle, counted over every order (online_orders_business_status).
inline constexpr const char* kOpenCounts =
    "SELECT status, COUNT(*) AS order_count FROM online_orders "
    "WHERE business_id = $1 AND status IN ('pending', 'accepted') GROUP BY status";

inline constexpr const char* kOrderItems =
    "SELECT product_id, product_name, quantity_milli, unit_price_cents FROM online_order_items "
    "WHERE order_id = $1 ORDER BY position";
// Holds the order's row until the caller's write ends: two conversions of one order take turns.
inline constexpr const char* kLockOrder =
    "UPDATE online_orders SET updated_at = updated_at WHERE id = $1 AND business_id = $2 "
    "RETURNING id, branch_id, reference, status, total_cents, sale_id, sale_number";
inline constexpr const char* kMoveStatus =
    "UPDATE online_orders SET status = $3, updated_at = $4 WHERE id = $1 AND business_id = $2 AND status = 'pending'";
inline constexpr const char* kOrderStatus = "SELECT status FROM online_orders WHERE id = $1 AND business_id = $2";
inline constexpr const char* kLinkSale =
    "UPDATE online_orders SET status = 'completed', sale_id = $3, sale_number = $4, updated_at = $5 "
    "WHERE id = $1 AND business_id = $2";

}  // namespace tendalia::online::sql
