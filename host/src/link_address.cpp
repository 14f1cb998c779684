/*
 * Turns an e-mailed link address into a request to the server, and the server's redirect into a
 * page for the window. parse_link_address accepts one narrow form and yields a token and a type,
 * verify_url builds the request address from them, and window_path_from_location reduces the
 * redirect's Location to a path and fragment. Input that does not fit gives nullopt rather than a
 * partial result, and no state is kept between calls.
 */
#include "link_address.h"

#include <algorithm>
#include <cctype>

namespace tendalia::host {
namespace {

// Tokens are the server's own random text; anything longer or odder is not one of its links.
constexpr size_t kMaxTokenLength = 256;

// The casts are needed because std::tolower is undefined for negative char values; the size check
// comes first and keeps std::equal inside `b`.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // Both digits must be present: in "a%2" the escape starts at 1, and 1 + 2 reaches the size,
      // 3. A whole "%5F" gives 5 * 16 + 15 = 95, an underscore.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Unsigned, so that bytes above 127 still give table indexes from 0 to 15: 0xE9 becomes "%E9".
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

bool plausible_token(std::string_view token) {
  return !token.empty() && token.size() <= kMaxTokenLength && std::all_of(token.begin(), token.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
}

}  // namespace

bool is_link_address(std::string_view argument) {
  // The size is tested first, so that reading the character after the scheme stays in range.
  return argument.size() > kLinkScheme.size() && argument[kLinkScheme.size()] == ':' &&
         iequals(argument.substr(0, kLinkScheme.size()), kLinkScheme);
}

std::optional<LinkAddress> parse_link_address(std::string_view address) {
  if (!is_link_address(address)) return std::nullopt;
  std::string_view rest = address.substr(kLinkScheme.size() + 1);
  // Some programs hand the address on as tendalia://verify?…; both forms mean the same.
  if (rest.substr(0, 2) == "//") rest.remove_prefix(2);
  const auto question = rest.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view what = rest.substr(0, question);
  if (!what.empty() && what.back() == '/') what.remove_suffix(1);
  if (what != "verify") return std::nullopt;
  std::string_view query = rest.substr(question + 1);
  // A fragment is not part of the query; left in, it would end up in the last parameter's value.
  if (const auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);

  std::optional<std::string> token, type;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto eq = pair.find('=');
    // Parts without "=" are skipped and unknown names are ignored, but a broken escape in an
    // unknown parameter still refuses the whole address.
    if (eq == std::string_view::npos) continue;
    const auto key = pair.substr(0, eq);
    auto value = percent_decode(pair.substr(eq + 1));
    if (!value) return std::nullopt;
    // A second copy of a parameter is not a link the server wrote.
    if (key == "token") {
      if (token) return std::nullopt;
      token = std::move(value);
    } else if (key == "type") {
      if (type) return std::nullopt;
      type = std::move(value);
    }
  }
  // The token is checked after decoding, so an escaped slash (%2F) in it is refused as well.
  if (!token || !plausible_token(*token) || !type || (*type != "recovery" && *type != "invite")) return std::nullopt;
  return LinkAddress{*token, *type};
}

std::string verify_url(std::string_view backend_url, const LinkAddress& link) {
  std::string base(backend_url);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/auth/v1/verify?token=" + percent_encode(link.token) + "&type=" + percent_encode(link.type);
}

std::optional<std::string> window_path_from_location(std::string_view location) {
  const auto hash = location.find('#');
  if (hash == std::string_view::npos || hash + 1 == location.size()) return std::nullopt;
  // From here `before` shrinks to a bare path: a scheme and host followed by "/a?x=1" end as "/a",
  // and a host with no path as "/".
  std::string_view before = location.substr(0, hash);
  const std::string_view fragment = location.substr(hash + 1);
  if (const auto scheme = before.find("://"); scheme != std::string_view::npos) {
    const auto slash = before.find('/', scheme + 3);
    before = slash == std::string_view::npos ? std::string_view("/") : before.substr(slash);
  }
  if (const auto query = before.find('?'); query != std::string_view::npos) before = before.substr(0, query);
  if (before.empty()) before = "/";
  // Only a path of this origin: never "//host", which a page would read as another site.
  if (before.front() != '/' || before.substr(0, 2) == "//") return std::nullopt;
  // Refuses control characters, the space (0x20), DEL, and the backslash, which browsers read as a
  // slash in web addresses.
  const auto bad = [](char c) { return static_cast<unsigned char>(c) < 0x21 || c == 0x7f || c == '\\'; };
  if (std::any_of(before.begin(), before.end(), bad) || std::any_of(fragment.begin(), fragment.end(), bad))
    return std::nullopt;
  return std::string(before) + "#" + std::string(fragment);
}

}  // namespace tendalia::host
