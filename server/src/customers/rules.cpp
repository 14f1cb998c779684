#include "customers/rules.h"

#include "core/text.h"
#include "customers/rut.h"

namespace tendalia::customers {

std::string SearchPattern(std::string_view typed) {
  std::string pattern = "%";
  for (char c : AsciiLower(Trim(typed))) {
    if (c == '%' || c == '_') continue;
    pattern.push_back(c);
  }
  return pattern == "%" ? "" : pattern + "%";
}

std::string RutSearchPattern(std::string_view typed) {
  bool digit = false;
  for (char c : typed) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != 'k' && c != 'K' && c != '.' && c != '-' && c != ' ') {
      return "";
    }
  }
  return digit ? "%" + AsciiLower(CleanRut(typed)) + "%" : "";
}

std::string RutStartPattern(std::string_view typed) {
  const std::string piece = RutSearchPattern(typed);
  if (piece.size() < 3 || piece[1] != '0') return "";
  const size_t first = piece.find_first_not_of('0', 1);
  if (first == std::string::npos || first == piece.size() - 1) return "";
  return piece.substr(first);
}

bool IsCustomerName(std::string_view name) { return VisibleLength(name) >= 2; }

}  // namespace tendalia::customers
