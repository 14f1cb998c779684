#pragma once

namespace tendalia::inventory::sql {

// One atomic change of a branch's stock: concurrent writers add up, each seeing its own result.
inline constexpr const char* kAddStock =
    "INSERT INTO inventory_stock (product_id, branch_id, business_id, quantity_milli, updated_at) "
    "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (product_id, branch_id) DO UPDATE SET "
    "quantity_milli = inventory_stock.quantity_milli + excluded.quantity_milli, updated_at = excluded.updated_at "
    "RETURNING quantity_milli";
inline constexpr const char* kInsertMovement =
    "INSERT INTO inventory_movements (id, business_id, branch_id, product_id, movement_type, quantity_delta_milli, "
    "balance_after_milli, reason, unit_cost_cents, performed_by, occurred_at, seq) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)";
inline constexpr const char* kAllowsNegative = "SELECT allow_negative_stock FROM businesses WHERE id = $1";

// A closed branch's stock is out of every branch choice, so it is out of the totals too; it comes
// back when the branch is opened again.
inline constexpr const char* kStockTotals =
    "SELECT s.product_id, SUM(s.quantity_milli) AS total_milli FROM inventory_stock s "
    "JOIN branches b ON b.id = s.branch_id WHERE s.business_id = $1 AND b.is_active = TRUE GROUP BY s.product_id";
inline constexpr const char* kStockedProductsOfBranch =
    "SELECT COUNT(*) AS stocked FROM inventory_stock WHERE business_id = $1 AND branch_id = $2 AND quantity_milli <> 0";
// Every unit the business holds, closed branches included: their stock is still owned and comes back
// when the branch is opened again, so the weighted cost must have counted it all along.
inline constexpr const char* kProductStockTotal =
    "SELECT COALESCE(SUM(quantity_milli), 0) AS total_milli FROM inventory_stock "
    "WHERE business_id = $1 AND product_id = $2";
inline constexpr const char* kProductOfBusiness = "SELECT is_active FROM products WHERE id = $1 AND business_id = $2";

inline constexpr const char* kInventory =
    "SELECT p.id, p.name, p.internal_code, COALESCE(s.quantity_milli, 0), p.unit_code, p.minimum_stock_milli, "
    "p.purchase_price_cents FROM products p "
    "LEFT JOIN inventory_stock s ON s.product_id = p.id AND s.branch_id = $2 "
    "WHERE p.business_id = $1 AND p.is_active = TRUE ORDER BY p.name COLLATE es_sort, p.internal_code";

// What the point of sale sells from: every active product with its price and the branch's stock, in
// the order of the inventory list.
#define TENDALIA_POS_PRODUCT                                                                                          \
  "SELECT p.id, p.name, p.internal_code, COALESCE(p.barcode, ''), p.sale_price_cents, "                               \
  "COALESCE(s.quantity_milli, 0), p.unit_code FROM products p "                                                       \
  "LEFT JOIN inventory_stock s ON s.product_id = p.id AND s.branch_id = $2 WHERE p.business_id = $1 AND p.is_active " \
  "= TRUE "
inline constexpr const char* kPosCatalog = TENDALIA_POS_PRODUCT "ORDER BY p.name COLLATE es_sort, p.internal_code";
// A scanned or typed code: the barcode exactly (the partial index's own condition spelled out so both
// engines use it), else the business's own code without regard to case.
inline constexpr const char* kPosProductByBarcode =
    TENDALIA_POS_PRODUCT "AND p.barcode = $3 AND p.barcode IS NOT NULL AND p.barcode <> ''";
inline constexpr const char* kPosProductByCode =
    TENDALIA_POS_PRODUCT "AND lower(p.internal_code) = lower($3) ORDER BY p.internal_code LIMIT 1";
#undef TENDALIA_POS_PRODUCT

#define TENDALIA_MOVEMENT_COLUMNS                                                                           \
  "SELECT m.id, m.occurred_at, m.seq, p.name AS product_name, b.name AS branch_name, m.movement_type, "     \
  "m.quantity_delta_milli, m.balance_after_milli, m.reason, COALESCE(NULLIF(a.full_name, ''), a.email) AS " \
  "performed_by "                                                                                           \
  "FROM inventory_movements m "                                                                             \
  "JOIN products p ON p.id = m.product_id JOIN branches b ON b.id = m.branch_id "                           \
  "LEFT JOIN accounts a ON a.id = m.performed_by "
// A page, newest first; the next one starts after (occurred_at, seq) of the last row shown (seq
// counts the business's movements, so the pair is unique). The range on occurred_at alone lets the
// engines walk the (…, occurred_at, seq) indexes backwards.
#define TENDALIA_MOVEMENT_ORDER " ORDER BY m.occurred_at DESC, m.seq DESC LIMIT "
#define TENDALIA_MOVEMENT_BEFORE(at, seq) " AND m.occurred_at <= " at " AND (m.occurred_at < " at " OR m.seq < " seq ")"
inline constexpr const char* kBranchMovements =
    TENDALIA_MOVEMENT_COLUMNS "WHERE m.business_id = $1 AND m.branch_id = $2" TENDALIA_MOVEMENT_ORDER "$3";
inline constexpr const char* kBranchMovementsBefore = TENDALIA_MOVEMENT_COLUMNS
    "WHERE m.business_id = $1 AND m.branch_id = $2" TENDALIA_MOVEMENT_BEFORE("$4", "$5") TENDALIA_MOVEMENT_ORDER "$3";
inline constexpr const char* kProductMovements =
    TENDALIA_MOVEMENT_COLUMNS "WHERE m.business_id = $1 AND m.product_id = $2" TENDALIA_MOVEMENT_ORDER "$3";
inline constexpr const char* kProductMovementsBefore = TENDALIA_MOVEMENT_COLUMNS
    "WHERE m.business_id = $1 AND m.product_id = $2" TENDALIA_MOVEMENT_BEFORE("$4", "$5") TENDALIA_MOVEMENT_ORDER "$3";
inline constexpr const char* kProductBranchMovements = TENDALIA_MOVEMENT_COLUMNS
    "WHERE m.business_id = $1 AND m.product_id = $2 AND m.branch_id = $3" TENDALIA_MOVEMENT_ORDER "$4";
inline constexpr const char* kProductBranchMovementsBefore = TENDALIA_MOVEMENT_COLUMNS
    "WHERE m.business_id = $1 AND m.product_id = $2 AND m.branch_id = $3" TENDALIA_MOVEMENT_BEFORE("$5", "$6")
        TENDALIA_MOVEMENT_ORDER "$4";
#undef TENDALIA_MOVEMENT_BEFORE
#undef TENDALIA_MOVEMENT_ORDER
#undef TENDALIA_MOVEMENT_COLUMNS

// What one unit of a product is worth when it moves between branches.
inline constexpr const char* kProductUnitCost =
    "SELECT purchase_price_cents FROM products WHERE id = $1 AND business_id = $2";
inline constexpr const char* kLinkTransfer = "UPDATE inventory_movements SET transfer_id = $1 WHERE id IN ($2, $3)";

}  // namespace tendalia::inventory::sql
