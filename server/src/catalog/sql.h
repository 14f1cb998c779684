/*
 * Holds the catalogue's SQL as constants with numbered parameters. Each statement on a product or
 * category is tied to a business, so an id from another business matches no row.
 */
#pragma once

namespace tendalia::catalog::sql {

// Read by position while it streams (store.cpp's EachProduct): keep the two in step.
inline constexpr const char* kListProducts =
    "SELECT p.id, p.name, p.internal_code, p.barcode, c.name, p.purchase_price_cents, p.sale_price_cents, "
    "p.minimum_stock_milli, p.unit_code, p.is_active, p.image_path FROM products p "
    "LEFT JOIN categories c ON c.id = p.category_id WHERE p.business_id = $1 "
    "ORDER BY p.name COLLATE es_sort, p.internal_code";
// The columns differ in order and content from kListProducts, so the two can't share code that
// reads by position.
inline constexpr const char* kGetProduct =
    "SELECT id, name, internal_code, barcode, category_id, brand, description, unit_code, purchase_price_cents, "
    "sale_price_cents, minimum_stock_milli, image_path, is_active FROM products WHERE id = $1 AND business_id = $2";
inline constexpr const char* kCategoryOfBusiness = "SELECT 1 FROM categories WHERE id = $1 AND business_id = $2";
// The moment $13 fills both created_at and updated_at. The picture and the active flag aren't
// listed, so a new row takes the table's defaults for them.
inline constexpr const char* kInsertProduct =
    "INSERT INTO products (id, business_id, category_id, internal_code, barcode, name, brand, description, unit_code, "
    "purchase_price_cents, sale_price_cents, minimum_stock_milli, created_at, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $13)";
// Uses $1 to $13 for the same values as kInsertProduct; renumbering one means renumbering the
// other.
inline constexpr const char* kUpdateProduct =
    "UPDATE products SET category_id = $3, internal_code = $4, barcode = $5, name = $6, brand = $7, description = $8, "
    "unit_code = $9, purchase_price_cents = $10, sale_price_cents = $11, minimum_stock_milli = $12, updated_at = $13 "
    "WHERE id = $1 AND business_id = $2";
// Moves updated_at even when the flag already had that value.
inline constexpr const char* kSetActive =
    "UPDATE products SET is_active = $3, updated_at = $4 WHERE id = $1 AND business_id = $2";
inline constexpr const char* kProductInBusiness = "SELECT 1 FROM products WHERE id = $1 AND business_id = $2";
// A write that changes nothing, so that the row stays locked until commit (PostgreSQL) and the
// price read is the latest committed one.
inline constexpr const char* kLockPurchasePrice =
    "UPDATE products SET purchase_price_cents = purchase_price_cents WHERE id = $1 AND business_id = $2 "
    "RETURNING purchase_price_cents";
// Here $3 is the price in cents and $4 the time, unlike in kUpdateProduct.
inline constexpr const char* kSetPurchasePrice =
    "UPDATE products SET purchase_price_cents = $3, updated_at = $4 WHERE id = $1 AND business_id = $2";

}  // namespace tendalia::catalog::sql
