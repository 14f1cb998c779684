#include "expenses/rules.h"

#include <date/date.h>

#include <cctype>
#include <cmath>

#include "core/text.h"

namespace tendalia::expenses {

std::optional<int64_t> ExpenseCents(double pesos) {
  if (!std::isfinite(pesos) || pesos < 1 || std::floor(pesos) != pesos) return std::nullopt;
  return static_cast<int64_t>(pesos) * 100;
}

bool IsCalendarDay(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  const auto number = [&](size_t at, size_t length) {
    int value = 0;
    for (size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const date::year_month_day day{date::year{number(0, 4)}, date::month{static_cast<unsigned>(number(5, 2))},
                                 date::day{static_cast<unsigned>(number(8, 2))}};
  return day.ok();
}

bool IsDescription(std::string_view trimmed) { return VisibleLength(trimmed) >= 2; }

std::optional<const char*> CategoryNameProblem(std::string_view name) {
  if (Trim(name) != name) return "El nombre de la categoría no puede empezar ni terminar con espacios.";
  if (VisibleLength(name) < 2) return "El nombre de la categoría debe tener al menos 2 caracteres.";
  return std::nullopt;
}

}  // namespace tendalia::expenses
