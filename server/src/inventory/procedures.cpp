/*
 * Answers the inventory procedures, from stock lists and the point of sale's catalogue to movement
 * history and manual adjustments. Each handler works inside one Read or Write callback that checks
 * the caller's right before it reads the business's data. The stock list, catalogue and code
 * lookup write JSON text as rows arrive; the history is fetched first and formatted after the
 * read. An adjustment is validated outside the transaction, then claimed, applied, audited and
 * finished in one write. Quantities stay in thousandths and money in cents until the answer.
 */
#include "access/rights.h"
#include "audit/audit.h"
#include "core/amounts.h"
#include "core/error.h"
#include "core/json_writer.h"
#include "core/page.h"
#include "core/text.h"
#include "inventory/inventory.h"
#include "inventory/ledger.h"
#include "inventory/rules.h"
#include "inventory/store.h"
#include "store/operations.h"
#include "workspace/branches.h"

namespace tendalia::inventory {
namespace {

using nlohmann::json;
using rpc::Args;
using rpc::Reply;
using rpc::Type;

Reply ListInventory(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  return ctx.services.db.Read([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "inventory.read");
    // Created inside the callback, so each run of it starts from an empty answer.
    JsonWriter out;
    size_t count = 0;
    out.BeginArray();
    EachStockRow(tx, business_id, args.text("target_branch_id"), [&](const StockRow& r) {
      out.BeginObject().Key("product_id").String(r.product_id).Key("product_name").String(r.product_name);
      out.Key("internal_code").String(r.internal_code).Key("quantity").Scaled(r.quantity_milli, 3);
      out.Key("unit_code").String(r.unit_code).Key("minimum_stock").Scaled(r.minimum_milli, 3);
      // Equality counts as low: a quantity of 5000 with a minimum of 5000 is already flagged.
      out.Key("is_low_stock").Bool(r.quantity_milli <= r.minimum_milli);
      out.Key("is_out_of_stock").Bool(r.quantity_milli <= 0);
      // A value past what cents can hold exactly is still shown, as the nearest number.
      if (const auto value = CheckedValueCents(r.quantity_milli, r.purchase_price_cents)) {
        out.Key("inventory_value").Scaled(*value, 2);
      } else {
        // Both factors become double before the multiplication, so it cannot overflow int64_t. The
        // divisors turn thousandths into units and cents into whole money: 2500 and 129000 give
        // 2.5 * 129000 / 100 = 3225.
        out.Key("inventory_value")
            .Number(static_cast<double>(r.quantity_milli) / 1000.0 * static_cast<double>(r.purchase_price_cents) /
                    100.0);
      }
      out.EndObject();
      ++count;
    });
    out.EndArray();
    return Reply::RawRows(out.take(), count);
  });
}

// The point of sale's catalogue in one compact answer: one row whose fields are columns (the same
// position in each is one product), so a branch of a hundred thousand products travels once,
// without a key per value, and the screen can sell as soon as it arrives.
Reply ListPosCatalog(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  return ctx.services.db.Read([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "inventory.read");
    // The seven arrays grow side by side, so the callback must append exactly one value to each
    // for every product. One value left out would shift the rest of that column, and later
    // products would show a neighbour's price or stock.
    JsonWriter ids, names, codes, barcodes, prices, quantities, units;
    for (auto* column : {&ids, &names, &codes, &barcodes, &prices, &quantities, &units}) column->BeginArray();
    EachPosProduct(tx, business_id, args.text("target_branch_id"), [&](const PosProductRow& r) {
      ids.String(r.product_id);
      names.String(r.product_name);
      codes.String(r.internal_code);
      barcodes.String(r.barcode);
      prices.Scaled(r.sale_price_cents, 2);
      quantities.Scaled(r.quantity_milli, 3);
      units.String(r.unit_code);
    });
    std::string out = "[{";
    // The names are written between quotes without escaping, so they must stay plain identifiers.
    // The pointers refer to the writers above, which are emptied one by one in this order.
    const std::pair<const char*, JsonWriter*> columns[] = {
        {"product_id", &ids},    {"product_name", &names},  {"internal_code", &codes}, {"barcode", &barcodes},
        {"sale_price", &prices}, {"quantity", &quantities}, {"unit_code", &units}};
    for (const auto& [name, column] : columns) {
      // The opening "[{" is two characters long, so a greater length means that a column is
      // already written and a comma is due.
      if (out.size() > 2) out += ',';
      out += '"';
      out += name;
      out += "\":";
      // Closed even when no product arrived, so an empty branch answers with seven empty arrays
      // instead of missing fields.
      column->EndArray();
      out += column->take();
    }
    out += "}]";
    // The count is of rows, not products: the whole catalogue is one row.
    return Reply::RawRows(std::move(out), 1);
  });
}

// A code the point of sale did not find among what it loaded (a product added since, or a catalogue
// it holds only in part): zero or one row with the fields of the catalogue.
Reply FindPosProductProcedure(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  return ctx.services.db.Read([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "inventory.read");
    JsonWriter out;
    size_t count = 0;
    out.BeginArray();
    // The code is trimmed first, so blanks around a scanned or typed code do not hide the product.
    // When nothing matches, the callback does not run and the answer is an empty array with a
    // count of 0.
    FindPosProduct(tx, business_id, args.text("target_branch_id"), Trim(args.text("target_code")),
                   [&](const PosProductRow& r) {
                     // Names and scales repeat those of ListPosCatalog, with single values in
                     // place of columns; a change to one has to be made in the other.
                     out.BeginObject().Key("product_id").String(r.product_id);
                     out.Key("product_name").String(r.product_name).Key("internal_code").String(r.internal_code);
                     out.Key("barcode").String(r.barcode).Key("sale_price").Scaled(r.sale_price_cents, 2);
                     out.Key("quantity").Scaled(r.quantity_milli, 3).Key("unit_code").String(r.unit_code);
                     out.EndObject();
                     ++count;
                   });
    out.EndArray();
    return Reply::RawRows(out.take(), count);
  });
}

Reply ListInventoryMovements(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  MovementFilter filter;
  filter.product_id = args.optional_text("target_product_id");
  filter.branch_id = args.optional_text("target_branch_id");
  // At least one filter is required, so a call cannot ask for the movements of the whole business.
  if (!filter.product_id && !filter.branch_id) throw BadRequest("Indica un producto o una sucursal.");
  // An absent limit is passed on as nullopt, so PageSize settles the page size in both cases.
  filter.limit = PageSize(args.has("target_limit") ? std::optional(args.integer("target_limit")) : std::nullopt);
  // The two sides differ exactly when one half of the position is sent without the other. A time
  // alone would be ambiguous, because several movements can carry the same occurred_at, and seq
  // tells them apart.
  if (args.has("target_before_occurred_at") != args.has("target_before_seq")) {
    throw BadRequest("target_before_occurred_at y target_before_seq van juntos.");
  }
  if (args.has("target_before_occurred_at")) {
    filter.before = {args.text("target_before_occurred_at"), args.integer("target_before_seq")};
  }
  // The rows are taken out of the callback, so the JSON below is built after the read has ended.
  const auto rows = ctx.services.db.Read([&](store::Tx& tx) {
    // The product history opens from the products screen as well as from the inventory screen.
    try {
      access::Require(tx, ctx.caller, business_id, "inventory.read");
    } catch (const Error&) {
      // Thrown from inside the handler, this refusal leaves the callback, so a caller with neither
      // right gets the one about products.read.
      access::Require(tx, ctx.caller, business_id, "products.read");
    }
    return Movements(tx, business_id, filter);
  });
  json out = json::array();
  for (const auto& r : rows) {
    // Each row carries occurred_at and seq, the pair that the target_before arguments take, so a
    // row can mark where another page starts. A movement with no known performer gives null, not
    // an empty name.
    out.push_back({{"id", r.id},
                   {"occurred_at", r.occurred_at},
                   {"seq", r.seq},
                   {"product_name", r.product_name},
                   {"branch_name", r.branch_name},
                   {"movement_type", r.kind},
                   {"quantity_delta", ThousandthsJson(r.delta_milli)},
                   {"balance_after", ThousandthsJson(r.balance_after_milli)},
                   {"reason", r.reason},
                   {"performed_by_name", r.performed_by ? json(*r.performed_by) : json(nullptr)}});
  }
  return Reply::Rows(std::move(out));
}

// The branch's stock of the product before and after, and the kind of movement that moved it.
void AuditAdjustment(store::Tx& tx, const Caller& caller, const std::string& business_id, const std::string& branch_id,
                     const std::string& product_id, const Adjustment& adjustment, const Applied& applied) {
  // The branch is part of the key: for a branch called Centro it is "stock:Centro", the same in
  // before and after so that the two can be compared.
  const std::string stock = "stock:" + audit::BranchName(tx, business_id, branch_id);
  // The earlier stock is derived, not read: a balance of 4000 after a delta of -1000 gives 4000 +
  // 1000 = 5000. This holds because the balance comes from the very update that added the delta.
  // The delta must have a value, as it is dereferenced without a test.
  audit::Record(tx, caller,
                {.business_id = business_id,
                 .action = "stock.adjusted",
                 .subject = audit::ProductSubject(tx, business_id, product_id),
                 .before = {{stock, ThousandthsJson(applied.balance_after_milli - *adjustment.delta_milli)}},
                 .after = {{stock, ThousandthsJson(applied.balance_after_milli)}, {"movement_type", adjustment.kind}},
                 .reason = adjustment.reason});
}

Reply AdjustInventory(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto branch_id = args.text("target_branch_id");
  const auto product_id = args.text("target_product_id");
  const auto operation_id = args.text("target_operation_id");
  // The bound is checked on the number as sent, before ToThousandths converts it.
  CheckQuantityBound(args.number("target_delta"), "la cantidad");
  // A delta that cannot be converted stays empty here and is left for AdjustmentProblem to judge.
  // The last field records whether a cost was sent, since an absent cost and one that failed to
  // convert both leave unit_cost_cents empty.
  Adjustment adjustment{args.text("target_type"), ToThousandths(args.number("target_delta")),
                        Trim(args.text("target_reason")), std::nullopt, args.has("target_unit_cost")};
  if (adjustment.unit_cost_given) {
    CheckAmountBound(args.number("target_unit_cost"), "el costo unitario");
    adjustment.unit_cost_cents = ToCents(args.number("target_unit_cost"));
  }
  // Runs before the write begins, so bad arguments never open a transaction. The code below
  // dereferences delta_milli and relies on this check having refused an empty one.
  if (const auto problem = AdjustmentProblem(adjustment)) throw *problem;

  const json answer = ctx.services.db.Write([&](store::Tx& tx) -> json {
    access::Require(tx, ctx.caller, business_id, "inventory.manage");
    // The id is claimed before anything changes. If it was used before, the stored response goes
    // back and the stock is not moved again. Claiming ahead of the branch and product checks lets
    // a repeat get its first answer even if the branch has since become inactive.
    if (auto first = store::ClaimOperation(tx, business_id, operation_id, "adjust_inventory")) return first->response;
    workspace::RequireBranch(tx, business_id, branch_id, workspace::BranchState::kActive);
    // The right checked above covers the business, not the product id, which comes from the caller
    // and could belong to another business.
    if (!ProductBelongs(tx, product_id, business_id)) {
      throw Refusal("INVALID_PRODUCT", "el producto no pertenece a este negocio.");
    }
    // The values follow the field order of Movement. The last field, occurred_at, is left out and
    // stays empty, so the ledger stamps the movement with the current time.
    const auto applied = ApplyMovement(tx,
                                       {business_id, branch_id, product_id, adjustment.kind, *adjustment.delta_milli,
                                        adjustment.reason, adjustment.unit_cost_cents, ctx.caller.account_id},
                                       ShortageRule(tx, business_id));
    const json done = {{"movement_id", applied.movement_id},
                       {"balance_after", ThousandthsJson(applied.balance_after_milli)}};
    // Part of the same write, so the audit entry and the movement are kept or undone together.
    AuditAdjustment(tx, ctx.caller, business_id, branch_id, product_id, adjustment, applied);
    // Stores the answer that ClaimOperation returns to a repeat, so both calls receive the same
    // movement id and balance.
    store::FinishOperation(tx, business_id, operation_id, done);
    return done;
  });
  return Reply::Row(answer);
}

}  // namespace

// Also registers the transfers, so one call covers both groups of procedures.
void Register(rpc::Registry& procedures) {
  RegisterTransfers(procedures);
  procedures.Add(
      {"list_inventory", {{"target_business_id", Type::kUuid}, {"target_branch_id", Type::kUuid}}, ListInventory});
  procedures.Add(
      {"list_pos_catalog", {{"target_business_id", Type::kUuid}, {"target_branch_id", Type::kUuid}}, ListPosCatalog});
  procedures.Add(
      {"find_pos_product",
       {{"target_business_id", Type::kUuid}, {"target_branch_id", Type::kUuid}, {"target_code", Type::kText}},
       FindPosProductProcedure});
  // The registry knows each argument only by itself; the rules that join them, one filter at least
  // and both halves of the position or neither, are kept by the handler.
  procedures.Add({"list_inventory_movements",
                  {{"target_business_id", Type::kUuid},
                   {"target_limit", Type::kInteger, false},
                   {"target_before_occurred_at", Type::kText, false},
                   {"target_before_seq", Type::kInteger, false},
                   {"target_product_id", Type::kUuid, false},
                   {"target_branch_id", Type::kUuid, false}},
                  ListInventoryMovements});
  // The operation id is required, so every adjustment carries the key by which a repeat is
  // recognised. Only the unit cost may be left out.
  procedures.Add({"adjust_inventory",
                  {{"target_business_id", Type::kUuid},
                   {"target_branch_id", Type::kUuid},
                   {"target_product_id", Type::kUuid},
                   {"target_delta", Type::kNumber},
                   {"target_type", Type::kText},
                   {"target_reason", Type::kLongText},
                   {"target_operation_id", Type::kUuid},
                   {"target_unit_cost", Type::kNumber, false}},
                  AdjustInventory});
}

}  // namespace tendalia::inventory
