#pragma once
#include <string>
#include <string_view>

namespace tendalia {

// Lower-cases ASCII letters; e-mail addresses are compared this way.
std::string AsciiLower(std::string_view text);
std::string Trim(std::string_view text);
// A common, strict-enough address check: one "@", a non-empty local part without spaces, a domain
// with a dot and no empty labels.
bool IsEmailAddress(std::string_view text);
// Number of Unicode code points in UTF-8 text (names are measured in characters, not bytes).
size_t Utf8Length(std::string_view text);

}  // namespace tendalia
