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
  // Added up here, by the cursor's own text without a copy per row: a year of a large catalogue is
  // a hundred thousand monthly rows, which SQL would sort to group.
  std::unordered_map<std::string, ProductRow, TextHash, std::equal_to<>> by_product;
  const auto add = [&](const store::Cursor& c) {
    const auto product_id = c.text(0);
    auto found = by_product.find(product_id);
    if (found == by_product.end()) found = by_product.emplace(std::string(product_id), ProductRow{}).first;
    auto& row = found->second;
    // A product renamed during the period keeps one name: the greatest, so both engines agree.
    if (const auto name = c.text(1); name > row.name) row.name = name;
    row.units_milli += c.integer(2);
    row.revenue_cents += c.integer(3);  // thousandths of a cent until rounded below
    row.cost_cents += c.integer(4);
  };
  const auto parts = SplitIntoMonths(from_day, to_day);
  if (parts.months) tx.each(sql::kProductMonths, {branch_id, parts.months->first, parts.months->second}, add);
  for (const auto& [first, last] : parts.days) tx.each(sql::kProductDays, {branch_id, first, last}, add);

  std::vector<ProductRow> rows;
  rows.reserve(by_product.size());
  for (auto& [id, row] : by_product) {
    if (row.units_milli <= 0) continue;
    row.revenue_cents = CentsOfMillicents(row.revenue_cents);
    rows.push_back(std::move(row));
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
    rows.push_back(
        {r.text("method"), r.integer("payments"), r.integer("amount"), r.integer("refunded"), r.integer("rounding")});
  }
  return rows;
}

}  // namespace tendalia::reports
