#pragma once
#include <string>
#include <string_view>

namespace tendalia {

// Random version-4 UUID in lower-case text form.
std::string NewUuid();
// Version-7 UUID: the time in milliseconds, then random bits. For rows written by the thousand
// (sales, their lines and payments, stock movements): each new one lands on the last page of its
// indexes instead of a random page, so a sale changes and flushes far fewer pages. Never for ids
// that act as a secret; the time of creation can be read from it.
std::string NewOrderedUuid();
// True for the canonical 8-4-4-4-12 hexadecimal form (any version, any case).
bool IsUuid(std::string_view text);
// `bytes` random bytes as unpadded base64url text: tokens handed to clients.
std::string RandomToken(size_t bytes = 32);
// SHA-256 of the text as lower-case hex: how tokens are stored.
std::string Sha256Hex(std::string_view text);

}  // namespace tendalia
