/*
 * Handles the purchase order procedures, from creating an order to receiving its goods or
 * cancelling it. Handlers turn the arguments into typed values, check the caller's rights inside a
 * transaction, do the work there and shape the reply once it ends. Costs are handled in cents and
 * quantities in thousandths, and go back to JSON numbers only in the answers. Creation fixes each
 * line's share of the additional costs; receptions later use that share to value the stock and the
 * product's price. Receptions and cancellation both lock the order first, and a completed or
 * cancelled order accepts neither.
 */
#include <algorithm>

#include "access/rights.h"
#include "catalog/store.h"
#include "core/amounts.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/ids.h"
#include "core/page.h"
#include "core/text.h"
#include "inventory/ledger.h"
#include "inventory/store.h"
#include "purchasing/purchasing.h"
#include "purchasing/rules.h"
#include "purchasing/store.h"
#include "store/counters.h"
#include "store/operations.h"
#include "suppliers/suppliers.h"
#include "workspace/branches.h"

namespace tendalia::purchasing {
namespace {

using nlohmann::json;
using rpc::Args;
using rpc::Reply;
using rpc::Type;

// Limits both new orders and receptions. The refusal in ReadOrderRequest spells out 500 in its
// text, so the two must change together.
constexpr size_t kMaxLines = 500;

// A quantity above 0 with at most three decimals, in thousandths.
int64_t PositiveQuantity(const json& value, const std::string& what) {
  // The type is checked first because get<double>() on text or null would throw the JSON library's
  // own error instead of a refusal.
  if (!value.is_number()) throw Refusal("INVALID_INPUT", what + " debe ser un número.");
  CheckQuantityBound(value.get<double>(), what);
  const auto milli = ToThousandths(value.get<double>());
  // 1.5 becomes 1500 and passes; 0 and negative numbers are refused here, so later divisions by a
  // line's quantity never meet a zero.
  if (!milli || *milli <= 0)
    throw Refusal("INVALID_INPUT", what + " debe ser mayor que cero, con hasta tres decimales.");
  return *milli;
}

// Costs are whole pesos, 0 or more (CLP has no coins below $1).
int64_t WholeCost(const json& value, const std::string& what) {
  if (!value.is_number()) throw Refusal("INVALID_INPUT", what + " debe ser un número.");
  CheckAmountBound(value.get<double>(), what);
  const auto cents = ToCents(value.get<double>());
  // The remainder test refuses coins: 1500 is 150000 cents and passes, while 10.5 is 1050 cents
  // and leaves 50. Zero is accepted, so free goods can be ordered.
  if (!cents || *cents < 0 || *cents % 100 != 0) {
    throw Refusal("INVALID_INPUT", what + " debe ser un monto entero de 0 o más.");
  }
  return *cents;
}

// ---- Creating an order ----

struct OrderRequest {
  std::string business_id, branch_id, supplier_id, order_date, notes;
  std::optional<std::string> expected_date;
  // Stays 0 when the caller sends no additional costs.
  int64_t additional_cents = 0;
  std::vector<NewItem> items{};
};

OrderRequest ReadOrderRequest(const Args& args) {
  // Designated initializers must follow the order of declaration, so a field moved in OrderRequest
  // has to move here too. The additional costs and items keep their defaults until they are read
  // below.
  OrderRequest r{.business_id = args.text("target_business_id"),
                 .branch_id = args.text("target_branch_id"),
                 .supplier_id = args.text("target_supplier_id"),
                 .order_date = args.text("target_order_date"),
                 .notes = Trim(args.text("target_notes")),
                 .expected_date = args.optional_text("target_expected_date")};
  if (args.has("target_additional_costs")) {
    r.additional_cents = WholeCost(args.json("target_additional_costs"), "los costos adicionales");
  }
  const auto& items = args.json("target_items");
  if (items.empty() || items.size() > kMaxLines) {
    throw Refusal("INVALID_INPUT", "la orden necesita entre 1 y 500 productos.");
  }
  // Refusals name the line (counted from 1, as the form shows them), so the screen can point at it.
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    const std::string line = "línea " + std::to_string(i + 1);
    // The order of these tests matters: contains() must precede each lookup, because reading a
    // missing key of a const JSON object is undefined, and is_string() must precede
    // get<std::string>().
    if (!item.is_object() || !item.contains("product_id") || !item["product_id"].is_string() ||
        !IsUuid(item["product_id"].get<std::string>()) || !item.contains("quantity") || !item.contains("unit_cost")) {
      throw Refusal("INVALID_INPUT", line + ": cada línea necesita product_id, quantity y unit_cost.");
    }
    // The last 0 is the line's share of the additional costs, which CreateOrder fills in once it
    // has all the lines.
    r.items.push_back({item["product_id"].get<std::string>(),
                       PositiveQuantity(item["quantity"], line + ": la cantidad"),
                       WholeCost(item["unit_cost"], line + ": el costo unitario"), 0});
  }
  return r;
}

// Runs every check before the first insert. It takes the request by mutable reference because it
// writes the cost shares into its items; they are assigned, not added, so a second run over the
// same request gives the same values.
json CreateOrder(store::Tx& tx, const Caller& caller, OrderRequest& r) {
  access::Require(tx, caller, r.business_id, "purchases.manage");
  // Only an active branch can place an order, whereas Receive accepts a branch in any state.
  workspace::RequireBranch(tx, r.business_id, r.branch_id, workspace::BranchState::kActive);
  const auto supplier = suppliers::FindSupplier(tx, r.business_id, r.supplier_id);
  // A missing supplier and an inactive one get the same refusal.
  if (!supplier || !supplier->is_active) {
    throw Refusal("INVALID_SUPPLIER", "el proveedor no existe o está inactivo.");
  }
  for (size_t i = 0; i < r.items.size(); ++i) {
    const auto product = catalog::ReadProduct(tx, r.business_id, r.items[i].product_id);
    const std::string line = "línea " + std::to_string(i + 1);
    if (!product) throw Refusal("INVALID_PRODUCT", line + ": el producto no existe en este negocio.");
    if (!product->is_active) throw Refusal("INVALID_PRODUCT", line + ": " + product->name + " está inactivo.");
  }
  // Built in the order of r.items, so that shares[i] below belongs to r.items[i].
  std::vector<OrderLine> lines;
  for (const auto& item : r.items) lines.push_back({item.quantity_milli, item.unit_cost_cents});
  // The total is rounded to whole pesos but the shares are not, so line values plus shares can
  // differ from it by up to 50 cents: half a unit at $1 is worth 50 cents and gives a total of
  // 100.
  const int64_t total = OrderTotalCents(lines, r.additional_cents);
  const auto shares = SpreadAdditionalCosts(lines, r.additional_cents);
  for (size_t i = 0; i < r.items.size(); ++i) r.items[i].additional_cost_cents = shares[i];
  // The counter's key includes the business id, so each business numbers its own orders.
  const NewOrder order{.id = NewUuid(),
                       .business_id = r.business_id,
                       .branch_id = r.branch_id,
                       .supplier_id = r.supplier_id,
                       .order_date = r.order_date,
                       .notes = r.notes,
                       .created_by = caller.account_id,
                       .created_at = NowIso(),
                       .expected_date = r.expected_date,
                       // Numbered in the transaction that stores the order: a refusal or rollback
                       // gives the number back, so the sequence has no gaps.
                       .number = store::NextValue(tx, "purchase_order_number:" + r.business_id),
                       .additional_costs_cents = r.additional_cents,
                       .total_cents = total};
  // Must come after the shares are filled in, since receptions read them back from the stored
  // items.
  InsertOrder(tx, order, r.items);
  return {{"order_id", order.id}, {"order_number", order.number}, {"total", CentsJson(total)}};
}

Reply CreatePurchaseOrder(Context& ctx, const Args& args) {
  auto request = ReadOrderRequest(args);
  const json answer = ctx.services.db.Write([&](store::Tx& tx) {
    // Checked outside the RunOnce body, so the right is required whether or not that body runs.
    access::Require(tx, ctx.caller, request.business_id, "purchases.manage");
    return store::RunOnce(tx, request.business_id, args.optional_text("target_operation_id"), "create_purchase_order",
                          [&] { return CreateOrder(tx, ctx.caller, request); });
  });
  return Reply::Rows(json::array({answer}));
}

// ---- Reading orders ----

Reply ListPurchaseOrders(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  // Without a limit from the caller, PageSize receives nothing and settles the size itself.
  const auto limit = PageSize(args.has("target_limit") ? std::optional(args.integer("target_limit")) : std::nullopt);
  // Paging by order number instead of by offset keeps pages steady when orders are created between
  // two calls. The number itself is excluded: after a page ending in 41, the next starts at 40 or
  // below.
  const auto before =
      args.has("target_before_number") ? std::optional(args.integer("target_before_number")) : std::nullopt;
  const auto orders = ctx.services.db.Read([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "purchases.read");
    return ListOrders(tx, business_id, limit, before);
  });
  // Starts as an array because a default JSON value is null, and an empty list must still answer
  // an array.
  json rows = json::array();
  for (const auto& o : orders) {
    rows.push_back({{"id", o.id},
                    {"order_number", o.number},
                    {"branch_name", o.branch_name},
                    {"supplier_name", o.supplier_name},
                    {"order_date", o.order_date},
                    {"status", o.status},
                    {"total", CentsJson(o.total_cents)}});
  }
  return Reply::Rows(std::move(rows));
}

// Open means pending or partial. A business without orders still gets a row, with zeros, because
// the query replaces empty sums.
Reply GetPurchaseOrdersSummary(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto summary = ctx.services.db.Read([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "purchases.read");
    return SummarizeOrders(tx, business_id);
  });
  return Reply::Row({{"open_count", summary.open},
                     {"completed_count", summary.completed},
                     {"total", CentsJson(summary.total_cents)}});
}

Reply GetPurchaseOrderItems(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto items = ctx.services.db.Read([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "purchases.read");
    // Items filters by order id alone, so this lookup is what ties the order to the business whose
    // rights were checked.
    const auto order = FindOrder(tx, business_id, args.text("target_order_id"));
    if (!order) throw Refusal("INVALID_ORDER", "la orden no existe en este negocio.");
    return Items(tx, order->id);
  });
  json rows = json::array();
  for (const auto& i : items) {
    rows.push_back({{"id", i.id},
                    {"product_id", i.product_id},
                    {"product_name", i.product_name},
                    {"unit_code", i.unit_code},
                    {"quantity_ordered", ThousandthsJson(i.ordered_milli)},
                    {"quantity_received", ThousandthsJson(i.received_milli)},
                    {"unit_cost", CentsJson(i.unit_cost_cents)}});
  }
  return Reply::Rows(std::move(rows));
}

// ---- Receiving ----

struct ReceptionLine {
  // The id of the order's line, not of the product.
  std::string item_id;
  int64_t quantity_milli = 0;
};

// Checks only the shape and the quantities; whether a line belongs to the order, and how much it
// still lacks, is settled in Receive under the order's lock.
std::vector<ReceptionLine> ReadReception(const json& items) {
  if (items.empty()) throw Refusal("EMPTY_RECEPTION", "indica al menos una cantidad recibida.");
  if (items.size() > kMaxLines) throw Refusal("INVALID_INPUT", "la recepción tiene demasiadas líneas.");
  std::vector<ReceptionLine> lines;
  for (const auto& item : items) {
    if (!item.is_object() || !item.contains("item_id") || !item["item_id"].is_string() ||
        !IsUuid(item["item_id"].get<std::string>()) || !item.contains("quantity")) {
      throw Refusal("INVALID_INPUT", "cada línea necesita item_id y quantity.");
    }
    lines.push_back({item["item_id"].get<std::string>(), PositiveQuantity(item["quantity"], "la cantidad recibida")});
  }
  return lines;
}

// Adds each line to the order, the stock and the product's price, then derives the order's status.
// A refusal at any line leaves by exception, so it must run inside a transaction that undoes the
// earlier lines.
void Receive(store::Tx& tx, const Caller& caller, const std::string& business_id, const std::string& order_id,
             const std::vector<ReceptionLine>& lines) {
  access::Require(tx, caller, business_id, "purchases.manage");
  // The status is read under the lock, so a reception and a cancellation at the same moment cannot
  // both find the order open.
  const auto order = LockOrder(tx, business_id, order_id);
  if (!order) throw Refusal("INVALID_ORDER", "la orden no existe en este negocio.");
  if (order->status == "completed" || order->status == "cancelled") {
    throw Refusal("ORDER_CLOSED", "la orden ya está completada o anulada y no recibe mercadería.");
  }
  // An order placed before its branch was closed can still be received: the goods arrive anyway.
  workspace::RequireBranch(tx, business_id, order->branch_id, workspace::BranchState::kAny);
  // A snapshot from before the loop: names, ordered quantities and costs stay valid, but its
  // received quantities go stale as lines are added, so the loop must not rely on them.
  const auto before = Items(tx, order->id);
  const std::string reason = "Orden de compra N° " + std::to_string(order->number);
  // One timestamp for all the movements of this reception.
  const std::string now = NowIso();
  for (const auto& line : lines) {
    const auto item =
        std::find_if(before.begin(), before.end(), [&](const ItemRow& i) { return i.id == line.item_id; });
    if (item == before.end()) throw Refusal("INVALID_ITEM", "una línea no pertenece a esta orden.");
    // Tests and adds in one step, so an item listed twice is measured against its running sum:
    // with 10 ordered and none received, lines of 6 and 5 fail at the second.
    if (!AddReceived(tx, order->id, item->id, line.quantity_milli)) {
      throw Refusal("RECEIVE_QUANTITY_EXCEEDED", "se recibiría más de lo que falta de " + item->product_name + ".");
    }
    // Uses the whole ordered quantity, not what arrived now, so partial receptions share one unit
    // cost. Ten units at $1.000 with $4.597,70 of additional costs give 1459770 cents over 10000
    // thousandths, or 145977 cents a unit.
    const LandedLine landed{item->ordered_milli,
                            ValueCents(item->ordered_milli, item->unit_cost_cents) + item->additional_cost_cents};
    // The price row is held first so that two receptions of the product take turns, and the
    // stock is read before this line's units join it.
    const auto old_cost = catalog::LockPurchasePrice(tx, business_id, item->product_id);
    // Only a missing product is refused; an old price of 0 is a value and passes.
    if (!old_cost) throw Refusal("INVALID_PRODUCT", "un producto de la orden ya no existe.");
    // Read after the movement, the new units would count twice. With 6 on hand at $800 and 4
    // landing at $1.459,77 the price is $1.064; a stock of 10 would give $989.
    const int64_t on_hand = inventory::StockOnHand(tx, business_id, item->product_id);
    inventory::ApplyMovement(tx,
                             {business_id, order->branch_id, item->product_id, "purchase", line.quantity_milli, reason,
                              LandedUnitCents(landed), caller.account_id, now},
                             inventory::Shortage::kAllow);
    // Takes the landed value itself, not the unit cost rounded for the movement, so that rounding
    // does not carry into the price.
    catalog::SetPurchasePrice(tx, business_id, item->product_id,
                              WeightedCostCents(on_hand, *old_cost, line.quantity_milli, landed));
  }
  // The items are read again to see the new quantities, including lines this reception did not
  // touch: one line full and another still empty gives partial.
  std::vector<Progress> progress;
  for (const auto& i : Items(tx, order->id)) progress.push_back({i.ordered_milli, i.received_milli});
  SetStatus(tx, order->id, StatusOf(progress));
}

// ---- Cancelling ----

// An order that will not be (fully) delivered, such as one of a branch that was closed: what was
// received stays in stock; nothing more is expected.
Reply CancelPurchaseOrder(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto order_id = args.text("target_order_id");
  ctx.services.db.Write([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "purchases.manage");
    const auto order = LockOrder(tx, business_id, order_id);
    if (!order) throw Refusal("INVALID_ORDER", "la orden no existe en este negocio.");
    // A partial order can be cancelled; a second cancellation is refused, not ignored.
    if (order->status == "completed" || order->status == "cancelled") {
      throw Refusal("ORDER_CLOSED", "la orden ya está completada o anulada.");
    }
    // Changes the status alone, which is enough for Receive to refuse later goods.
    SetStatus(tx, order->id, "cancelled");
  });
  return Reply::Nothing();
}

Reply ReceivePurchaseOrder(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto order_id = args.text("target_order_id");
  const auto lines = ReadReception(args.json("target_items"));
  ctx.services.db.Write([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "purchases.manage");
    // RunOnce works with a JSON answer, so the body returns an empty object, which is dropped: the
    // caller gets no rows.
    store::RunOnce(tx, business_id, args.optional_text("target_operation_id"), "receive_purchase_order", [&] {
      Receive(tx, ctx.caller, business_id, order_id, lines);
      return json::object();
    });
  });
  return Reply::Nothing();
}

}  // namespace

void Register(rpc::Registry& procedures) {
  // Parameter names must match the strings the handlers read. A trailing false marks a parameter
  // the caller may leave out.
  procedures.Add({"create_purchase_order",
                  {{"target_business_id", Type::kUuid},
                   {"target_branch_id", Type::kUuid},
                   {"target_supplier_id", Type::kUuid},
                   {"target_items", Type::kArray},
                   {"target_order_date", Type::kDate},
                   {"target_expected_date", Type::kDate, false},
                   {"target_additional_costs", Type::kNumber, false},
                   {"target_notes", Type::kLongText, false},
                   {"target_operation_id", Type::kUuid, false}},
                  CreatePurchaseOrder});
  procedures.Add({"list_purchase_orders",
                  {{"target_business_id", Type::kUuid},
                   {"target_limit", Type::kInteger, false},
                   {"target_before_number", Type::kInteger, false}},
                  ListPurchaseOrders});
  procedures.Add({"get_purchase_orders_summary", {{"target_business_id", Type::kUuid}}, GetPurchaseOrdersSummary});
  procedures.Add({"get_purchase_order_items",
                  {{"target_business_id", Type::kUuid}, {"target_order_id", Type::kUuid}},
                  GetPurchaseOrderItems});
  // The array type says nothing about its elements, which ReadReception checks one by one.
  procedures.Add({"receive_purchase_order",
                  {{"target_business_id", Type::kUuid},
                   {"target_order_id", Type::kUuid},
                   {"target_items", Type::kArray},
                   {"target_operation_id", Type::kUuid, false}},
                  ReceivePurchaseOrder});
  procedures.Add({"cancel_purchase_order",
                  {{"target_business_id", Type::kUuid}, {"target_order_id", Type::kUuid}},
                  CancelPurchaseOrder});
}

}  // namespace tendalia::purchasing
