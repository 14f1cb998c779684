/*
 * Keeps a business's products through the statements in sql, inside a transaction the caller has
 * opened. Reads turn rows into typed structs. Inserts and updates share one parameter list and one
 * wrapper that turns a unique violation into a kDuplicate Error. The business id goes into each
 * query beside any product or category id, and a read or check that finds no row answers nothing
 * or false rather than throwing.
 */
#include "catalog/store.h"

#include <vector>

#include "catalog/sql.h"
#include "core/clock.h"
#include "core/error.h"
#include "inventory/store.h"

namespace tendalia::catalog {
namespace {

// An empty barcode, brand or description is sent as NULL. By default SQL's unique rules treat
// NULLs as distinct, so several products without a barcode don't collide the way several empty
// strings would.
store::Param TextOrNull(const std::string& text) {
  if (text.empty()) return nullptr;
  return text;
}

std::optional<std::string> OptionalText(const store::Cursor& r, int i) {
  if (r.is_null(i)) return std::nullopt;
  return std::string(r.text(i));
}

// The order here is a contract with both kInsertProduct and kUpdateProduct, which receive the same
// thirteen values by position. A value added or moved here must change in both statements. The
// last one is the time of the write.
std::vector<store::Param> ProductParams(const std::string& id, const std::string& business_id, const ProductInput& p) {
  store::Param category = nullptr;
  if (p.category_id) category = *p.category_id;
  return {id,
          business_id,
          category,
          p.internal_code,
          TextOrNull(p.barcode),
          p.name,
          TextOrNull(p.brand),
          TextOrNull(p.description),
          p.unit_code,
          p.purchase_cents,
          p.sale_cents,
          p.minimum_milli,
          NowIso()};
}

// Unique conflicts name the rule broken, and carry the word the screen looks for. The engines
// name the constraint (or its columns) in their message; that is all that is read from it.
template <typename F>
auto Unique(F&& write) {
  try {
    // The result passes through unchanged, which lets UpdateProduct read its count of changed
    // rows.
    return write();
  } catch (const store::UniqueViolation& e) {
    // Anything without the word "barcode" is put down to the internal code, so a further unique
    // rule on the table would need its own case here.
    const bool barcode = std::string(e.what()).find("barcode") != std::string::npos;
    throw Error(ErrorKind::kDuplicate, "23505",
                std::string("duplicate key value violates unique constraint \"") +
                    (barcode ? "products_barcode" : "products_internal_code") + "\"");
  }
}

}  // namespace

void EachProduct(store::Tx& tx, const std::string& business_id, const std::function<void(const ProductListRow&)>& row) {
  // The stock is the inventory's to sum; read first, so the products stream past it once.
  const auto stock = inventory::StockTotals(tx, business_id);
  // One object serves all rows, so each field must be assigned on every pass or it would keep the
  // previous product's value. The callback must copy whatever it wants to keep.
  ProductListRow out;
  // Positions follow kListProducts's SELECT list; this is the one place that reads it.
  tx.each(sql::kListProducts, {business_id}, [&](const store::Cursor& r) {
    out.id = r.text(0);
    out.name = r.text(1);
    out.internal_code = r.text(2);
    out.barcode = OptionalText(r, 3);
    out.category_name = OptionalText(r, 4);
    out.purchase_cents = r.integer(5);
    out.sale_cents = r.integer(6);
    // Looks up by the id just read, so out.id must be set first. A product with no entry in the
    // totals has a stock of 0.
    const auto total = stock.find(out.id);
    out.total_stock_milli = total == stock.end() ? 0 : total->second;
    out.minimum_milli = r.integer(7);
    out.unit_code = r.text(8);
    out.is_active = r.boolean(9);
    out.image_path = OptionalText(r, 10);
    row(out);
  });
}

std::optional<ProductDetail> ReadProduct(store::Tx& tx, const std::string& business_id, const std::string& product_id) {
  // The statement takes the product id first, while this function takes the business first. Both
  // are strings, so a swap would still compile.
  const auto found = tx.query(sql::kGetProduct, {product_id, business_id});
  if (found.rows.empty()) return std::nullopt;
  const auto& r = found.rows[0];
  // Columns are read by name here, so the order of the SELECT list is free, but its column names
  // must match these.
  return ProductDetail{.id = r.text("id"),
                       .name = r.text("name"),
                       .internal_code = r.text("internal_code"),
                       .unit_code = r.text("unit_code"),
                       .barcode = r.optional_text("barcode"),
                       .category_id = r.optional_text("category_id"),
                       .brand = r.optional_text("brand"),
                       .description = r.optional_text("description"),
                       .image_path = r.optional_text("image_path"),
                       .purchase_cents = r.integer("purchase_price_cents"),
                       .sale_cents = r.integer("sale_price_cents"),
                       .minimum_milli = r.integer("minimum_stock_milli"),
                       .is_active = r.boolean("is_active")};
}

void InsertProduct(store::Tx& tx, const std::string& id, const std::string& business_id, const ProductInput& p) {
  Unique([&] { return tx.query(sql::kInsertProduct, ProductParams(id, business_id, p)); });
}

bool UpdateProduct(store::Tx& tx, const std::string& id, const std::string& business_id, const ProductInput& p) {
  // The update's count of changed rows is the answer; a duplicate code or barcode leaves as an
  // exception instead.
  return Unique([&] { return tx.query(sql::kUpdateProduct, ProductParams(id, business_id, p)); }).changes > 0;
}

bool SetProductActive(store::Tx& tx, const std::string& id, const std::string& business_id, bool active) {
  return tx.query(sql::kSetActive, {id, business_id, active, NowIso()}).changes > 0;
}

bool CategoryBelongs(store::Tx& tx, const std::string& category_id, const std::string& business_id) {
  return !tx.query(sql::kCategoryOfBusiness, {category_id, business_id}).rows.empty();
}

bool ProductBelongs(store::Tx& tx, const std::string& product_id, const std::string& business_id) {
  return !tx.query(sql::kProductInBusiness, {product_id, business_id}).rows.empty();
}

std::optional<int64_t> LockPurchasePrice(store::Tx& tx, const std::string& business_id, const std::string& product_id) {
  const auto found = tx.query(sql::kLockPurchasePrice, {product_id, business_id});
  if (found.rows.empty()) return std::nullopt;
  // A stored price of 0 comes back as 0, distinct from nothing for no row.
  return found.rows[0].integer("purchase_price_cents");
}

void SetPurchasePrice(store::Tx& tx, const std::string& business_id, const std::string& product_id, int64_t cents) {
  // The count of changed rows is dropped, so a caller who must know that the product exists learns
  // it from LockPurchasePrice, called earlier in the same transaction.
  tx.query(sql::kSetPurchasePrice, {product_id, business_id, cents, NowIso()});
}

}  // namespace tendalia::catalog
