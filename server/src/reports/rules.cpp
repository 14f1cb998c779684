#include "reports/rules.h"

#include <date/date.h>

#include <cmath>

#include "core/amounts.h"

namespace tendalia::reports {
namespace {

std::optional<date::sys_days> Day(std::string_view text) {
  if (text.size() != 10) return std::nullopt;
  const std::string s(text);
  const date::year_month_day ymd{date::year{std::stoi(s.substr(0, 4))},
                                 date::month{static_cast<unsigned>(std::stoi(s.substr(5, 2)))},
                                 date::day{static_cast<unsigned>(std::stoi(s.substr(8, 2)))}};
  if (!ymd.ok()) return std::nullopt;
  return date::sys_days{ymd};
}

}  // namespace

std::optional<std::string> PeriodProblem(std::string_view from_day, std::string_view to_day) {
  const auto from = Day(from_day), to = Day(to_day);
  if (!from || !to) return "fecha no válida.";
  const auto days = (*to - *from).count() + 1;
  if (days < 1) return "la fecha final es anterior a la inicial.";
  if (days > 3660) return "el período no puede pasar de diez años.";
  return std::nullopt;
}

void AddLine(ProductSales& product, const SoldLine& line) {
  const int64_t kept = line.quantity_milli - line.returned_milli;
  product.units_milli += kept;
  if (auto cost = CheckedValueCents(kept, line.unit_cost_cents)) product.cost_cents += *cost;
  if (line.quantity_milli > 0 && line.sale_subtotal_cents > 0) {
    product.revenue_cents += static_cast<double>(line.line_total_cents) * static_cast<double>(kept) /
                             static_cast<double>(line.quantity_milli) * static_cast<double>(line.sale_net_cents) /
                             static_cast<double>(line.sale_subtotal_cents);
  }
}

int64_t RoundedCents(double cents) { return std::llround(cents); }

std::string_view StockStatus(int64_t quantity_milli, int64_t minimum_milli) {
  if (quantity_milli <= 0) return "Agotado";
  if (quantity_milli <= minimum_milli) return "Stock bajo";
  return "Normal";
}

}  // namespace tendalia::reports
