/*
 * Answers three remote procedures on a branch's stock: the current stock, the movement history and
 * the manual adjustment. Register ties each handler to its name and argument list, where a
 * trailing false marks an argument that the handler tests with has() before reading. Each handler
 * acquires a connection and checks the caller's right before it touches the business's data. Only
 * the adjustment opens a write transaction, and its steps depend on their order: right, earlier
 * operation, branch, product, movement, record, commit. Quantities are integer thousandths and
 * money integer cents until the answer is built.
 */
#include "inventory/inventory.h"

#include "access/rights.h"
#include "core/amounts.h"
#include "core/error.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "inventory/ledger.h"
#include "inventory/sql.h"
#include "store/operations.h"

namespace tendalia::inventory {
namespace {

using nlohmann::json;
using rpc::Args;
using rpc::Reply;
using rpc::Type;
using store::Transaction;

constexpr size_t kMaxReasonLength = 500;

// Throws when the pair of branch and business gives no row; one refusal covers a missing and an
// inactive branch alike.
void RequireActiveBranch(store::Connection& conn, const std::string& business_id, const std::string& branch_id) {
  if (conn.query(sql::kActiveBranch, {branch_id, business_id}).rows.empty()) {
    throw Refusal("INVALID_BRANCH", "la sucursal no existe o no está activa.");
  }
}

Reply ListInventory(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto branch_id = args.text("target_branch_id");
  auto conn = ctx.services.db.acquire();
  access::Require(*conn, ctx.caller, business_id, "inventory.read");
  JsonWriter out;
  size_t count = 0;
  out.BeginArray();
  // Rows go into the JSON text as the cursor yields them, so no list is held here. Columns are
  // read by position, which ties this callback to the column order of kInventory.
  conn->each(sql::kInventory, {business_id, branch_id}, [&](const store::Cursor& r) {
    const int64_t quantity = r.integer(3);
    const int64_t minimum = r.integer(5);
    out.BeginObject().Key("product_id").String(r.text(0)).Key("product_name").String(r.text(1));
    out.Key("internal_code").String(r.text(2)).Key("quantity").Scaled(quantity, 3);
    out.Key("unit_code").String(r.text(4)).Key("minimum_stock").Scaled(minimum, 3);
    // Both comparisons include equality: with a minimum of 5000, a quantity of 5000 is already
    // low. At 0 with a minimum of 0 a product is low and out of stock at once, and a negative
    // quantity also counts as out.
    out.Key("is_low_stock").Bool(quantity <= minimum).Key("is_out_of_stock").Bool(quantity <= 0);
    out.Key("inventory_value").Scaled(ValueCents(quantity, r.integer(6)), 2);
    out.EndObject();
    ++count;
  });
  out.EndArray();
  return Reply::RawRows(out.take(), count);
}

Reply ListInventoryMovements(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  auto conn = ctx.services.db.acquire();
  // The product history opens from the products screen as well as from the inventory screen.
  try {
    access::Require(*conn, ctx.caller, business_id, "inventory.read");
  } catch (const Error&) {
    // A refusal thrown here leaves the function, so a caller with neither right gets the error
    // about products.read.
    access::Require(*conn, ctx.caller, business_id, "products.read");
  }
  store::Result result;
  // The case with both filters comes first, because each of the single tests below would match it
  // too and drop the other filter.
  if (args.has("target_product_id") && args.has("target_branch_id")) {
    result = conn->query(sql::kProductBranchMovements,
                         {business_id, args.text("target_product_id"), args.text("target_branch_id")});
  } else if (args.has("target_product_id")) {
    result = conn->query(sql::kProductMovements, {business_id, args.text("target_product_id")});
  } else if (args.has("target_branch_id")) {
    result = conn->query(sql::kBranchMovements, {business_id, args.text("target_branch_id")});
  } else {
    throw BadRequest("Indica un producto o una sucursal.");
  }
  json rows = json::array();
  for (const auto& r : result.rows) {
    rows.push_back(
        {{"id", r.text(0)},
         {"occurred_at", r.text(1)},
         {"product_name", r.text(2)},
         {"branch_name", r.text(3)},
         {"movement_type", r.text(4)},
         {"quantity_delta", ThousandthsJson(r.integer(5))},
         {"balance_after", ThousandthsJson(r.integer(6))},
         {"reason", r.text(7)},
         {"performed_by_name", r.is_null(8) ? (r.is_null(9) ? json(nullptr) : json(r.text(9))) : json(r.text(8))}});
  }
  return Reply::Rows(std::move(rows));
}

Reply AdjustInventory(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto kind = args.text("target_type");
  const auto reason = Trim(args.text("target_reason"));
  // 2.5 becomes 2500; a number that thousandths cannot express gives no value and is refused
  // below.
  const auto delta = ToThousandths(args.number("target_delta"));
  if (!IsManualKind(kind)) throw Refusal("INVALID_MOVEMENT_TYPE", "tipo de movimiento desconocido: " + kind);
  if (!delta || *delta == 0)
    throw Refusal("INVALID_QUANTITY", "la cantidad debe ser distinta de cero y tener hasta tres decimales.");
  // An entry kind needs a positive delta and every other kind a negative one. Zero is already
  // refused, so "not above zero" means an exit here: -2000 with an entry kind compares false with
  // true and is refused.
  if ((*delta > 0) != IsEntryKind(kind)) {
    throw Refusal("INVALID_QUANTITY", "el signo de la cantidad no corresponde al tipo de movimiento.");
  }
  if (Utf8Length(reason) < 2 || reason.size() > kMaxReasonLength) {
    throw Refusal("INVALID_REASON", "el motivo debe tener entre 2 y 500 caracteres.");
  }
  // Stays empty when no cost was sent, which is not the same as a cost of 0.
  std::optional<int64_t> unit_cost;
  if (args.has("target_unit_cost")) {
    unit_cost = ToCents(args.number("target_unit_cost"));
    if (!unit_cost || *unit_cost < 0) throw Refusal("INVALID_INPUT", "el costo unitario no es válido.");
  }

  auto conn = ctx.services.db.acquire();
  Transaction tx(*conn, Transaction::Mode::kWrite);
  access::Require(*conn, ctx.caller, business_id, "inventory.manage");
  const auto operation_id = args.text("target_operation_id");
  // A repeated operation id gets the first answer back and moves no stock. The lookup precedes the
  // branch and product checks, so a repeat is still answered after the branch has become inactive.
  if (const auto first = store::FindOperation(*conn, business_id, operation_id)) return Reply::Row(*first);
  RequireActiveBranch(*conn, business_id, args.text("target_branch_id"));
  if (conn->query(sql::kProductOfBusiness, {args.text("target_product_id"), business_id}).rows.empty()) {
    throw Refusal("INVALID_PRODUCT", "el producto no pertenece a este negocio.");
  }
  const auto applied = ApplyMovement(*conn,
                                     {business_id, args.text("target_branch_id"), args.text("target_product_id"), kind,
                                      *delta, reason, unit_cost, ctx.caller.account_id},
                                     AllowsNegativeStock(*conn, business_id));
  const json answer = {{"movement_id", applied.movement_id},
                       {"balance_after", ThousandthsJson(applied.balance_after_milli)}};
  // Recorded before the commit, so the movement and its operation id become permanent together.
  // Recorded afterwards, a failure in between would let a repeat move the stock twice.
  store::RecordOperation(*conn, business_id, operation_id, "adjust_inventory", answer);
  tx.commit();
  return Reply::Row(answer);
}

}  // namespace

void Register(rpc::Registry& procedures) {
  procedures.Add(
      {"list_inventory", {{"target_business_id", Type::kUuid}, {"target_branch_id", Type::kUuid}}, ListInventory});
  // Both filters are optional to the registry because either one is enough; the handler itself
  // refuses a call with neither.
  procedures.Add({"list_inventory_movements",
                  {{"target_business_id", Type::kUuid},
                   {"target_product_id", Type::kUuid, false},
                   {"target_branch_id", Type::kUuid, false}},
                  ListInventoryMovements});
  procedures.Add({"adjust_inventory",
                  {{"target_business_id", Type::kUuid},
                   {"target_branch_id", Type::kUuid},
                   {"target_product_id", Type::kUuid},
                   {"target_delta", Type::kNumber},
                   {"target_type", Type::kText},
                   {"target_reason", Type::kText},
                   {"target_operation_id", Type::kUuid},
                   {"target_unit_cost", Type::kNumber, false}},
                  AdjustInventory});
}

}  // namespace tendalia::inventory
