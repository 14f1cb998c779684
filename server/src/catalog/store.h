#pragma once
// Products and categories in the database, as typed rows mapped in one place. A write that hits
// an internal code or barcode already used in the business throws a kDuplicate Error naming it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "catalog/rules.h"
#include "store/database.h"

namespace tendalia::catalog {

struct ProductListRow {
  std::string id, name, internal_code, unit_code;
  std::optional<std::string> barcode, category_name, image_path;
  int64_t purchase_cents = 0, sale_cents = 0, total_stock_milli = 0, minimum_milli = 0;
  bool is_active = false;
};
// Every product of the business, by name, with its stock summed over the branches. Streamed: the
// point of sale loads the whole catalogue at start.
void EachProduct(store::Tx& tx, const std::string& business_id, const std::function<void(const ProductListRow&)>& row);

struct ProductDetail {
  std::string id, name, internal_code, unit_code;
  std::optional<std::string> barcode, category_id, brand, description, image_path;
  int64_t purchase_cents = 0, sale_cents = 0, minimum_milli = 0;
  bool is_active = false;
};
std::optional<ProductDetail> ReadProduct(store::Tx& tx, const std::string& business_id, const std::string& product_id);

void InsertProduct(store::Tx& tx, const std::string& id, const std::string& business_id, const ProductInput& product);
// False when the business has no such product.
bool UpdateProduct(store::Tx& tx, const std::string& id, const std::string& business_id, const ProductInput& product);
bool SetProductActive(store::Tx& tx, const std::string& id, const std::string& business_id, bool active);

bool CategoryBelongs(store::Tx& tx, const std::string& category_id, const std::string& business_id);
bool ProductBelongs(store::Tx& tx, const std::string& product_id, const std::string& business_id);

// The product's purchase price, its row held until the caller's write commits, so that two
// writers recomputing the price (receptions of purchases) take turns; nothing when not in the business.
std::optional<int64_t> LockPurchasePrice(store::Tx& tx, const std::string& business_id, const std::string& product_id);
void SetPurchasePrice(store::Tx& tx, const std::string& business_id, const std::string& product_id, int64_t cents);

}  // namespace tendalia::catalog
