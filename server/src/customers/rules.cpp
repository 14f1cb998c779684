#include "customers/rules.h"

#include "core/text.h"

namespace tendalia::customers {

std::string SearchPattern(std::string_view typed) {
  std::string pattern = "%";
  for (char c : AsciiLower(Trim(typed))) {
    if (c == '%' || c == '_') continue;
    pattern.push_back(c);
  }
  return pattern == "%" ? "" : pattern + "%";
}

}  // namespace tendalia::customers
