#include "access/rights.h"
#include "core/amounts.h"
#include "core/error.h"
#include "inventory/store.h"
#include "reports/reports.h"
#include "reports/rules.h"
#include "reports/store.h"
#include "sales/sales.h"
#include "workspace/branches.h"

namespace tendalia::reports {
namespace {

using nlohmann::json;
using rpc::Args;
using rpc::Reply;
using rpc::Type;

json Money(int64_t cents) { return CentsJson(cents); }

// The inventory value of a row: quantity × the product's purchase price, which receptions keep as
// the weighted average cost. A value past what cents hold exactly is still shown, as the nearest
// number (as the inventory screen does).
json InventoryValue(const inventory::StockRow& r) {
  if (const auto value = CheckedValueCents(r.quantity_milli, r.purchase_price_cents)) return Money(*value);
  return static_cast<double>(r.quantity_milli) / 1000.0 * static_cast<double>(r.purchase_price_cents) / 100.0;
}

Reply GetBusinessReport(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto branch_id = args.text("target_branch_id");
  const auto from = args.text("target_date_from");
  const auto to = args.text("target_date_to");
  if (const auto problem = PeriodProblem(from, to)) throw Refusal("INVALID_INPUT", *problem);

  // One consistent picture: the summary, the tables and the stock of the same moment.
  return ctx.services.db.Read([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "reports.read");
    // A closed branch's past is still worth reading.
    workspace::RequireBranch(tx, business_id, branch_id, workspace::BranchState::kAny);
    const auto s = sales::SummarizePeriod(tx, business_id, branch_id, from, to);
    json products = json::array();
    for (const auto& p : ProductsSold(tx, branch_id, from, to)) {
      products.push_back({{"name", p.name},
                          {"units", ThousandthsJson(p.units_milli)},
                          {"revenue", Money(p.revenue_cents)},
                          {"cost", Money(p.cost_cents)},
                          {"gross_profit", Money(p.revenue_cents - p.cost_cents)}});
    }
    // Beside each method's payments, what returns gave back by it: the net is what that method
    // brought in, and the nets less the cash rounding are the period's sales with VAT, net of returns.
    json payments = json::array();
    int64_t rounding = 0;
    for (const auto& p : PaymentsByMethod(tx, branch_id, from, to)) {
      payments.push_back({{"method", p.method},
                          {"count", p.count},
                          {"amount", Money(p.amount_cents)},
                          {"refunded", Money(p.refunded_cents)},
                          {"net", Money(p.amount_cents - p.refunded_cents)}});
      rounding += p.rounding_cents;
    }
    json stock = json::array();
    inventory::EachStockRow(tx, business_id, branch_id, [&](const inventory::StockRow& r) {
      stock.push_back({{"code", r.internal_code},
                       {"name", r.product_name},
                       {"quantity", ThousandthsJson(r.quantity_milli)},
                       {"minimum_stock", ThousandthsJson(r.minimum_milli)},
                       {"status", StockStatus(r.quantity_milli, r.minimum_milli)},
                       {"value", InventoryValue(r)}});
    });
    return Reply::Row({{"summary",
                        {{"revenue", Money(s.revenue)},
                         {"cogs", Money(s.cost_of_goods)},
                         {"gross_profit", Money(s.gross_profit)},
                         {"expenses", Money(s.expenses)},
                         {"estimated_result", Money(s.estimated_result)},
                         {"sales_count", s.sale_count}}},
                       {"products", std::move(products)},
                       {"payments", std::move(payments)},
                       {"cash_rounding", Money(rounding)},
                       {"inventory", std::move(stock)}});
  });
}

}  // namespace

void Register(rpc::Registry& procedures) {
  procedures.Add({"get_business_report",
                  {{"target_business_id", Type::kUuid},
                   {"target_branch_id", Type::kUuid},
                   {"target_date_from", Type::kDate},
                   {"target_date_to", Type::kDate}},
                  GetBusinessReport});
}

}  // namespace tendalia::reports
