#include "customers/customers.h"

#include "access/rights.h"
#include "core/amounts.h"
#include "core/text.h"

namespace tendalia::customers {
namespace {

using nlohmann::json;
using rpc::Args;
using rpc::Reply;
using rpc::Type;

// Purchases count the sales linked to the customer that were not cancelled, at what was kept.
constexpr const char* kList =
    "SELECT c.id, c.name, c.rut, c.phone, c.email, c.address, c.notes, c.is_active, "
    "COUNT(s.id), COALESCE(SUM(s.total_cents - s.refunded_cents), 0) FROM customers c "
    "LEFT JOIN sales s ON s.customer_id = c.id AND s.status <> 'cancelled' "
    "WHERE c.business_id = $1 AND ($2 = TRUE OR c.is_active = TRUE) AND ($3 = '' OR lower(c.name) LIKE $3 "
    "OR lower(COALESCE(c.rut, '')) LIKE $3 OR lower(COALESCE(c.phone, '')) LIKE $3) "
    "GROUP BY c.id ORDER BY c.name, c.id";

json TextOrNull(const store::Row& r, size_t i) { return r.is_null(i) ? json(nullptr) : json(r.text(i)); }

// LIKE pattern that matches the text anywhere, with the pattern characters of the text escaped
// away (a search for "50%" means those three characters).
std::string Contains(const std::string& text) {
  std::string pattern = "%";
  for (char c : AsciiLower(Trim(text))) {
    if (c == '%' || c == '_') continue;
    pattern.push_back(c);
  }
  return pattern == "%" ? "" : pattern + "%";
}

Reply ListCustomers(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  auto conn = ctx.services.db.acquire();
  access::Require(*conn, ctx.caller, business_id, "customers.read");
  json rows = json::array();
  for (const auto& r :
       conn->query(kList, {business_id, args.boolean("target_include_inactive"), Contains(args.text("target_search"))})
           .rows) {
    rows.push_back({{"id", r.text(0)},
                    {"name", r.text(1)},
                    {"rut", TextOrNull(r, 2)},
                    {"phone", TextOrNull(r, 3)},
                    {"email", TextOrNull(r, 4)},
                    {"address", TextOrNull(r, 5)},
                    {"notes", TextOrNull(r, 6)},
                    {"is_active", r.boolean(7)},
                    {"purchase_count", r.integer(8)},
                    {"total_purchased", CentsJson(r.integer(9))}});
  }
  return Reply::Rows(std::move(rows));
}

}  // namespace

void Register(rpc::Registry& procedures) {
  procedures.Add({"list_customers",
                  {{"target_business_id", Type::kUuid},
                   {"target_search", Type::kText, false},
                   {"target_include_inactive", Type::kBoolean, false}},
                  ListCustomers});
}

}  // namespace tendalia::customers
