#include "access/rights.h"
#include "core/amounts.h"
#include "customers/customers.h"
#include "customers/rules.h"
#include "customers/store.h"

namespace tendalia::customers {
namespace {

using nlohmann::json;
using rpc::Args;
using rpc::Reply;
using rpc::Type;

using rpc::OrNull;

Reply ListCustomersProcedure(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const CustomerFilter filter{args.boolean("target_include_inactive"), SearchPattern(args.text("target_search"))};
  const auto found = ctx.services.db.Read([&](store::Tx& tx) {
    access::Require(tx, ctx.caller, business_id, "customers.read");
    return ListCustomers(tx, business_id, filter);
  });
  json rows = json::array();
  for (const auto& c : found) {
    rows.push_back({{"id", c.id},
                    {"name", c.name},
                    {"rut", OrNull(c.rut)},
                    {"phone", OrNull(c.phone)},
                    {"email", OrNull(c.email)},
                    {"address", OrNull(c.address)},
                    {"notes", OrNull(c.notes)},
                    {"is_active", c.is_active},
                    {"purchase_count", c.purchase_count},
                    {"total_purchased", CentsJson(c.purchased_cents)}});
  }
  return Reply::Rows(std::move(rows));
}

}  // namespace

void Register(rpc::Registry& procedures) {
  procedures.Add({"list_customers",
                  {{"target_business_id", Type::kUuid},
                   {"target_search", Type::kText, false},
                   {"target_include_inactive", Type::kBoolean, false}},
                  ListCustomersProcedure});
}

}  // namespace tendalia::customers
