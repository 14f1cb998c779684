#pragma once
// Storefronts and online orders in the database, as typed rows mapped by column name here.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/database.h"

namespace tendalia::online {

struct Storefront {
  std::string business_id, slug;
  std::optional<std::string> chosen_branch_id;  // none: the first active branch
  bool is_enabled = true;
};
std::optional<Storefront> StorefrontBySlug(store::Tx& tx, const std::string& slug);
std::optional<Storefront> StorefrontOfBusiness(store::Tx& tx, const std::string& business_id);
std::optional<std::string> FirstActiveBranch(store::Tx& tx, const std::string& business_id);
bool SlugTaken(store::Tx& tx, const std::string& slug, const std::string& other_than_business);
void SaveStorefront(store::Tx& tx, const std::string& business_id, const std::string& slug,
                    const std::optional<std::string>& branch_id, bool enabled);

struct PublicProduct {
  std::string id, code, name, unit_code;
  std::optional<std::string> description, image_path;
  int64_t price_cents = 0, stock_milli = 0;
};
void EachPublicProduct(store::Tx& tx, const std::string& business_id, const std::string& branch_id,
                       const std::function<void(const PublicProduct&)>& row);
// What the branch holds of the product; 0 when it never held any.
int64_t BranchStock(store::Tx& tx, const std::string& product_id, const std::string& branch_id);

struct OrderItem {
  std::string product_id, product_name;
  int64_t quantity_milli = 0, unit_price_cents = 0;
};
struct NewOrder {
  std::string id, business_id, branch_id, reference, request_id;
  int64_t number = 0, total_cents = 0;
  std::string customer_name, customer_phone, customer_email, notes;
  std::optional<std::string> delivery_address;
  std::string created_at;
  std::vector<OrderItem> items;
};
void InsertOrder(store::Tx& tx, const NewOrder& order);

struct OrderRow {
  std::string id, reference, created_at, status, customer_name, customer_phone, customer_email, notes;
  std::optional<std::string> delivery_address, sale_id;
  std::optional<int64_t> sale_number;
  int64_t number = 0, total_cents = 0;
  std::vector<OrderItem> items;
};
// One page of the business's orders with their items, newest first; with `before_number`, those
// numbered below it.
std::vector<OrderRow> ListOrders(store::Tx& tx, const std::string& business_id, int64_t limit,
                                 std::optional<int64_t> before_number);
struct OpenOrders {
  int64_t pending = 0, accepted = 0;
};
// How many of all the business's orders wait for a decision (pending) or for their sale (accepted).
OpenOrders CountOpenOrders(store::Tx& tx, const std::string& business_id);

struct LockedOrder {
  std::string id, branch_id, reference, status;
  int64_t total_cents = 0;
  std::optional<std::string> sale_id;
  std::vector<OrderItem> items;
};
// The order with its row held until the caller's write ends; nothing when not in the business.
std::optional<LockedOrder> LockOrder(store::Tx& tx, const std::string& business_id, const std::string& order_id);
std::optional<std::string> OrderStatus(store::Tx& tx, const std::string& business_id, const std::string& order_id);
// Moves a pending order to `status`; false when it was not pending (or not there).
bool MovePending(store::Tx& tx, const std::string& business_id, const std::string& order_id, const std::string& status);
void LinkSale(store::Tx& tx, const std::string& business_id, const std::string& order_id, const std::string& sale_id,
              int64_t sale_number);

}  // namespace tendalia::online
