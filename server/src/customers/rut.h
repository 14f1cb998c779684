#pragma once
// The Chilean tax identifier (RUT): a body of 7 or 8 digits and a modulo-11 check character.

#include <string>
#include <string_view>

namespace tendalia::customers {

// Upper-cases and keeps only the digits and K.
std::string CleanRut(std::string_view text);
bool IsValidRut(std::string_view text);
// What makes two RUTs the same one: the cleaned RUT with the body's leading zeros dropped, so
// "07.654.321-6" and "7.654.321-6" share the key "76543216".
std::string RutKey(std::string_view text);
// "12.345.678-5" form of whatever is given; does not validate.
std::string FormatRut(std::string_view text);

}  // namespace tendalia::customers
