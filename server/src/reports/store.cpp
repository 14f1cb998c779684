#include "reports/store.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "reports/rules.h"
#include "reports/sql.h"

namespace tendalia::reports {
namespace {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

}  // namespace

std::vector<ProductRow> ProductsSold(store::Tx& tx, const std::string& branch_id, const std::string& from_day,
                                     const std::string& to_day) {
  struct Sold {
    std::string name;
    ProductSales sales;
  };
  // A year of a busy branch is hundreds of thousands of lines: streamed and added up here rather
  // than collected first, looked up by the cursor's own text without a copy per line.
  std::unordered_map<std::string, Sold, TextHash, std::equal_to<>> by_product;
  tx.each(sql::kSoldLines, {branch_id, from_day, to_day}, [&](const store::Cursor& c) {
    const auto product_id = c.text(0);
    auto found = by_product.find(product_id);
    if (found == by_product.end()) found = by_product.emplace(std::string(product_id), Sold{}).first;
    auto& sold = found->second;
    // A product renamed during the period keeps one name: the greatest, so both engines agree.
    if (const auto name = c.text(1); name > sold.name) sold.name = name;
    AddLine(sold.sales, {.quantity_milli = c.integer(2),
                         .returned_milli = c.integer(3),
                         .line_total_cents = c.integer(4),
                         .unit_cost_cents = c.integer(5),
                         .sale_net_cents = c.integer(6),
                         .sale_subtotal_cents = c.integer(7)});
  });
  std::vector<ProductRow> rows;
  rows.reserve(by_product.size());
  for (auto& [id, sold] : by_product) {
    if (sold.sales.units_milli <= 0) continue;
    rows.push_back(
        {std::move(sold.name), sold.sales.units_milli, RoundedCents(sold.sales.revenue_cents), sold.sales.cost_cents});
  }
  std::sort(rows.begin(), rows.end(), [](const ProductRow& a, const ProductRow& b) {
    if (a.revenue_cents != b.revenue_cents) return a.revenue_cents > b.revenue_cents;
    return a.name < b.name;
  });
  return rows;
}

std::vector<PaymentRow> PaymentsByMethod(store::Tx& tx, const std::string& branch_id, const std::string& from_day,
                                         const std::string& to_day) {
  std::vector<PaymentRow> rows;
  for (const auto& r : tx.query(sql::kPaymentTotals, {branch_id, from_day, to_day}).rows) {
    rows.push_back({r.text("method"), r.integer("payments"), r.integer("amount")});
  }
  return rows;
}

}  // namespace tendalia::reports
