/*
 * Runs the statements of sql.h on the transaction the caller passes in and turns their rows into
 * the structs of store.h. Nothing here begins or ends a transaction, so steps that must hold
 * together, such as LockOrder followed by LinkSale, have to share one Tx. The functions that read
 * or change a single order by its id match the business as well, so another business's order looks
 * the same as one that does not exist.
 */
#include "online/store.h"

#include <map>

#include "core/clock.h"
#include "online/sql.h"

namespace tendalia::online {
namespace {

// Serves both storefront statements, which select the same columns. A business without a settings
// row still yields a row here, with no branch and enabled; an empty result means that no business
// matched.
std::optional<Storefront> StorefrontOf(const store::Result& found) {
  if (found.rows.empty()) return std::nullopt;
  const auto& r = found.rows[0];
  return Storefront{r.text("business_id"), r.text("slug"), r.optional_text("branch_id"), r.boolean("is_enabled")};
}

// Looks up by order id alone, with no check of the business. LockOrder calls it after its own
// statement has matched both.
std::vector<OrderItem> ItemsOf(store::Tx& tx, const std::string& order_id) {
  std::vector<OrderItem> items;
  for (const auto& r : tx.query(sql::kOrderItems, {order_id}).rows) {
    items.push_back(
        {r.text("product_id"), r.text("product_name"), r.integer("quantity_milli"), r.integer("unit_price_cents")});
  }
  return items;
}

}  // namespace

std::optional<Storefront> StorefrontBySlug(store::Tx& tx, const std::string& slug) {
  return StorefrontOf(tx.query(sql::kStorefrontBySlug, {slug}));
}

std::optional<Storefront> StorefrontOfBusiness(store::Tx& tx, const std::string& business_id) {
  return StorefrontOf(tx.query(sql::kStorefrontOfBusiness, {business_id}));
}

// The oldest active branch, with ties broken by id so that the answer stays stable; nothing when
// the business has no active branch.
std::optional<std::string> FirstActiveBranch(store::Tx& tx, const std::string& business_id) {
  const auto found = tx.query(sql::kFirstActiveBranch, {business_id});
  if (found.rows.empty()) return std::nullopt;
  return found.rows[0].text("id");
}

// The business's own row is left out, so saving a storefront again under its present address is
// not a clash.
bool SlugTaken(store::Tx& tx, const std::string& slug, const std::string& other_than_business) {
  return !tx.query(sql::kSlugTaken, {slug, other_than_business}).rows.empty();
}

// The address lives in the businesses row and the rest in storefront_settings, so both writes must
// be in the same transaction to stay in step. The settings are replaced as a whole: saving without
// a branch clears an earlier choice.
void SaveStorefront(store::Tx& tx, const std::string& business_id, const std::string& slug,
                    const std::optional<std::string>& branch_id, bool enabled) {
  const auto now = NowIso();
  tx.query(sql::kSetSlug, {business_id, slug, now});
  tx.query(sql::kSaveSettings, {business_id, store::OrNull(branch_id), enabled, now});
}

void EachPublicProduct(store::Tx& tx, const std::string& business_id, const std::string& branch_id,
                       const std::function<void(const PublicProduct&)>& row) {
  // One object is refilled for every row, so `row` must copy whatever it wants to keep after it
  // returns. Products with zero stock are passed on as well, since the query does not filter by
  // quantity.
  PublicProduct out;
  // Positions follow kPublicProducts' SELECT list; this is the one place that reads it.
  tx.each(sql::kPublicProducts, {business_id, branch_id}, [&](const store::Cursor& r) {
    out.id = r.text(0);
    out.code = r.text(1);
    out.name = r.text(2);
    // Assigned on null too; otherwise a product without a description would show the previous
    // product's.
    out.description = r.is_null(3) ? std::nullopt : std::optional<std::string>(r.text(3));
    out.unit_code = r.text(4);
    out.price_cents = r.integer(5);
    out.image_path = r.is_null(6) ? std::nullopt : std::optional<std::string>(r.text(6));
    out.stock_milli = r.integer(7);
    row(out);
  });
}

int64_t BranchStock(store::Tx& tx, const std::string& product_id, const std::string& branch_id) {
  const auto found = tx.query(sql::kBranchStock, {product_id, branch_id});
  return found.rows.empty() ? 0 : found.rows[0].integer("quantity_milli");
}

// Writes the order and then its items. The statement itself sets the status to pending and uses
// created_at for updated_at as well. The total is stored as given, not added up from the items, so
// the caller must have made them agree.
void InsertOrder(store::Tx& tx, const NewOrder& o) {
  tx.query(sql::kInsertOrder,
           {o.id, o.business_id, o.branch_id, o.number, o.reference, o.request_id, o.customer_name, o.customer_phone,
            o.customer_email, store::OrNull(o.delivery_address), o.notes, o.total_cents, o.created_at});
  // Positions count from 0 in the order of the vector, which is how the items are sorted when read
  // back.
  for (size_t i = 0; i < o.items.size(); ++i) {
    const auto& item = o.items[i];
    tx.query(sql::kInsertItem, {o.id, static_cast<int64_t>(i), item.product_id, item.product_name, item.quantity_milli,
                                item.unit_price_cents});
  }
}

// Takes two queries however long the page is: one for the orders, one for all their items, which
// are then handed out by order id.
std::vector<OrderRow> ListOrders(store::Tx& tx, const std::string& business_id, int64_t limit,
                                 std::optional<int64_t> before_number) {
  std::vector<OrderRow> orders;
  std::map<std::string, size_t> position;
  const auto found = before_number ? tx.query(sql::kListOrdersBefore, {business_id, limit, *before_number})
                                   : tx.query(sql::kListOrders, {business_id, limit});
  for (const auto& r : found.rows) {
    // Taken before the push, so the size is the index this order is about to get.
    position[r.text("id")] = orders.size();
    orders.push_back(
        {.id = r.text("id"),
         .reference = r.text("reference"),
         .created_at = r.text("created_at"),
         .status = r.text("status"),
         .customer_name = r.text("customer_name"),
         .customer_phone = r.text("customer_phone"),
         .customer_email = r.text("customer_email"),
         .notes = r.text("notes"),
         .delivery_address = r.optional_text("delivery_address"),
         .sale_id = r.optional_text("sale_id"),
         .sale_number = r.is_null("sale_number") ? std::nullopt : std::optional<int64_t>(r.integer("sale_number")),
         .number = r.integer("order_number"),
         .total_cents = r.integer("total_cents"),
         .items = {}});
  }
  // Also guards the next query: front() and back() are undefined on an empty vector.
  if (orders.empty()) return orders;
  // Orders come newest first, so the last has the lowest number. A page of 57, 56 and 55 asks for
  // the items from 55 to 57.
  for (const auto& r : tx.query(sql::kListItems, {business_id, orders.back().number, orders.front().number}).rows) {
    const auto it = position.find(r.text("order_id"));
    if (it == position.end()) continue;  // not expected within one read; skipped rather than misplaced
    orders[it->second].items.push_back(
        {"", r.text("product_name"), r.integer("quantity_milli"), r.integer("unit_price_cents")});
  }
  return orders;
}

OpenOrders CountOpenOrders(store::Tx& tx, const std::string& business_id) {
  OpenOrders open;
  // A status without orders has no row in the grouped result and keeps its 0. The statement
  // returns just pending and accepted, so whatever is not pending is accepted.
  for (const auto& r : tx.query(sql::kOpenCounts, {business_id}).rows) {
    (r.text("status") == "pending" ? open.pending : open.accepted) = r.integer("order_count");
  }
  return open;
}

// The row is held first and the items read afterwards. A second caller that waited its turn
// therefore sees the sale_id and completed status the first one left through LinkSale, and can
// tell that the order already has its sale.
std::optional<LockedOrder> LockOrder(store::Tx& tx, const std::string& business_id, const std::string& order_id) {
  const auto found = tx.query(sql::kLockOrder, {order_id, business_id});
  if (found.rows.empty()) return std::nullopt;
  const auto& r = found.rows[0];
  return LockedOrder{r.text("id"),         r.text("branch_id"),      r.text("reference"),
                     r.text("status"),     r.integer("total_cents"), r.optional_text("sale_id"),
                     ItemsOf(tx, order_id)};
}

std::optional<std::string> OrderStatus(store::Tx& tx, const std::string& business_id, const std::string& order_id) {
  const auto found = tx.query(sql::kOrderStatus, {order_id, business_id});
  if (found.rows.empty()) return std::nullopt;
  return found.rows[0].text("status");
}

// The test for pending and the change are one statement, so of two decisions made at once just one
// reports true. The new status is written as given: whether it is a permitted one is for the
// caller to check.
bool MovePending(store::Tx& tx, const std::string& business_id, const std::string& order_id,
                 const std::string& status) {
  return tx.query(sql::kMoveStatus, {order_id, business_id, status, NowIso()}).changes > 0;
}

// Completes the order whatever its status was and reports nothing back, so the caller must first
// hold the order through LockOrder, in the same transaction, and have checked its status and
// sale_id.
void LinkSale(store::Tx& tx, const std::string& business_id, const std::string& order_id, const std::string& sale_id,
              int64_t sale_number) {
  tx.query(sql::kLinkSale, {order_id, business_id, sale_id, sale_number, NowIso()});
}

}  // namespace tendalia::online
