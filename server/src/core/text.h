#pragma once
#include <optional>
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

// Texts people type: one line (names, codes, addresses) or several (notes, reasons, footers).
enum class TextShape { kLine, kLines };
inline constexpr size_t kMaxLineChars = 200;
inline constexpr size_t kMaxLinesChars = 2000;

// Why a typed text cannot be stored, in Spanish, or nothing when it can: invalid UTF-8, more
// than `max_chars` characters, or characters that only hide or disguise text (control
// characters other than line breaks and tabs in multi-line text, byte-order marks,
// bidirectional overrides and isolates, line and paragraph separators, non-characters).
struct TextFault {
  bool too_long = false;  // else the characters themselves are refused
  std::string message;    // "admite hasta 200 caracteres"
};
std::optional<TextFault> TextProblem(std::string_view text, TextShape shape, size_t max_chars);
// Characters that show: the text's length without spaces and invisible format characters.
// Minimum lengths ("at least 2 characters") count these.
size_t VisibleLength(std::string_view text);

// Text made safe inside HTML element content and quoted attribute values.
std::string HtmlEscape(std::string_view text);

}  // namespace tendalia
