#pragma once
// The customer register's rules over plain values. The RUT's own rule is in rut.h.

#include <string>
#include <string_view>

namespace tendalia::customers {

// The LIKE pattern of a typed search: lower-case, trimmed, matching anywhere, with the pattern
// characters dropped (a search for "50%" finds "50"). Empty when nothing is left to look for.
std::string SearchPattern(std::string_view typed);

}  // namespace tendalia::customers
