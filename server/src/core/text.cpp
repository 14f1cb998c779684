#include "core/text.h"

#include <algorithm>

namespace tendalia {

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
  return out;
}

std::string Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

bool IsEmailAddress(std::string_view text) {
  if (text.size() > 254) return false;
  const auto at = text.find('@');
  if (at == std::string_view::npos || at == 0 || text.find('@', at + 1) != std::string_view::npos) return false;
  const auto local = text.substr(0, at);
  const auto domain = text.substr(at + 1);
  const auto bad = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '<' || c == '>' || c == ','; };
  if (std::any_of(local.begin(), local.end(), bad) || std::any_of(domain.begin(), domain.end(), bad)) return false;
  if (domain.find('.') == std::string_view::npos || domain.front() == '.' || domain.back() == '.' ||
      domain.find("..") != std::string_view::npos) {
    return false;
  }
  return true;
}

size_t Utf8Length(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

namespace {

// Decodes one UTF-8 sequence at `pos`; answers the code point and advances, or nothing for a
// malformed, overlong or surrogate sequence.
std::optional<char32_t> NextCodePoint(std::string_view text, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  size_t extra = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (pos + extra >= text.size()) return std::nullopt;
  for (size_t i = 1; i <= extra; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  pos += extra + 1;
  return cp;
}

bool IsDisguising(char32_t cp) {
  return (cp >= 0x7F && cp <= 0x9F) ||                               // DEL and C1 controls
         cp == 0xFEFF ||                                             // byte-order mark
         (cp >= 0x202A && cp <= 0x202E) ||                           // bidirectional embeddings and overrides
         (cp >= 0x2066 && cp <= 0x2069) ||                           // bidirectional isolates
         cp == 0x2028 || cp == 0x2029 ||                             // line and paragraph separators
         (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;  // non-characters
}

bool IsInvisible(char32_t cp) {
  return cp <= 0x20 || cp == 0xA0 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x2000 && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202F) || (cp >= 0x205F && cp <= 0x206F) || cp == 0x3000 || cp == 0xFEFF ||
         cp == 0x00AD || cp == 0x180E;
}

}  // namespace

std::optional<TextFault> TextProblem(std::string_view text, TextShape shape, size_t max_chars) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size();) {
    const auto cp = NextCodePoint(text, pos);
    if (!cp) return TextFault{false, "no es texto UTF-8 válido"};
    const bool allowed_control = shape == TextShape::kLines && (*cp == '\n' || *cp == '\r' || *cp == '\t');
    if ((*cp < 0x20 && !allowed_control) || IsDisguising(*cp)) {
      return TextFault{false, shape == TextShape::kLine ? "contiene saltos de línea o caracteres de control"
                                                        : "contiene caracteres de control"};
    }
    if (++count > max_chars) return TextFault{true, "admite hasta " + std::to_string(max_chars) + " caracteres"};
  }
  return std::nullopt;
}

size_t VisibleLength(std::string_view text) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size();) {
    const auto cp = NextCodePoint(text, pos);
    if (!cp) {
      ++pos;
      continue;
    }
    if (!IsInvisible(*cp)) ++count;
  }
  return count;
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace tendalia
