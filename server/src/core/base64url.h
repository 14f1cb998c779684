#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tendalia {

// Unpadded base64url, as JWT segments and tokens use it.
std::string Base64UrlEncode(std::string_view bytes);
// Decodes unpadded (or padded) base64url; nothing when the text is not valid.
std::optional<std::string> Base64UrlDecode(std::string_view text);

}  // namespace tendalia
