#pragma once
#include <string>
#include <string_view>

namespace tendalia {

// Random version-4 UUID in lower-case text form.
std::string NewUuid();
// True for the canonical 8-4-4-4-12 hexadecimal form (any version, any case).
bool IsUuid(std::string_view text);
// `bytes` random bytes as unpadded base64url text: tokens handed to clients.
std::string RandomToken(size_t bytes = 32);
// SHA-256 of the text as lower-case hex: how tokens are stored.
std::string Sha256Hex(std::string_view text);

}  // namespace tendalia
