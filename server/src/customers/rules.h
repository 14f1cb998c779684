#pragma once
// The customer register's rules over plain values. The RUT's own rule is in rut.h.

#include <string>
#include <string_view>

namespace tendalia::customers {

// The LIKE pattern of a typed search: lower-case, trimmed, matching anywhere, with the pattern
// characters dropped (a search for "50%" finds "50"). Empty when nothing is left to look for.
std::string SearchPattern(std::string_view typed);
// The LIKE pattern that finds a RUT however it is written: when what was typed is a piece of a
// RUT (digits, K, points, hyphens, spaces), its cleaned form matching anywhere; else empty, so
// searching "calle 5" does not list everybody whose RUT has a 5.
std::string RutSearchPattern(std::string_view typed);
// A RUT typed with leading zeros ("07.654.321-6") is kept under its key without them: the pattern
// that finds it from the start of the key, or empty when the piece does not begin with a zero.
std::string RutStartPattern(std::string_view typed);

// A customer's name shows at least 2 characters.
bool IsCustomerName(std::string_view name);

}  // namespace tendalia::customers
