/*
 * Makes identifiers and tokens from libsodium's random bytes, and hashes text. Both UUID makers
 * fill 16 bytes at random, overwrite the bits their version fixes, and share one formatter.
 */
#include "core/ids.h"

#include <sodium.h>

#include <array>
#include <cctype>
#include <chrono>

#include "core/base64url.h"

namespace tendalia {

namespace {

std::string UuidText(const std::array<unsigned char, 16>& b) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 fall at text positions 8, 13, 18 and 23, the ones IsUuid
    // checks.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0f]);
  }
  return out;
}

}  // namespace

std::string NewUuid() {
  std::array<unsigned char, 16> b{};
  randombytes_buf(b.data(), b.size());
  // The high half of byte 6 becomes version 4 and the top two bits of byte 8 become the variant
  // 10, leaving 122 random bits.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  return UuidText(b);
}

std::string NewOrderedUuid() {
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const auto millis = static_cast<uint64_t>(micros / 1000);
  // The twelve bits after the version hold the fraction of the millisecond, so that ids of the
  // same millisecond still mostly follow each other.
  const auto fraction = static_cast<uint64_t>(micros % 1000) * 4096 / 1000;
  std::array<unsigned char, 16> b{};
  // The random fill must come first, as the time then overwrites bytes 0 to 7.
  randombytes_buf(b.data(), b.size());
  // The highest byte goes first, so comparing ids as text compares their times.
  for (int i = 0; i < 6; ++i) b[static_cast<size_t>(i)] = static_cast<unsigned char>(millis >> (40 - 8 * i));
  // The fraction fits twelve bits: 999 microseconds give 4091, and 500 give 2048, which makes
  // these two bytes 78 00 in hex.
  b[6] = static_cast<unsigned char>(0x70 | (fraction >> 8));
  b[7] = static_cast<unsigned char>(fraction & 0xff);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  return UuidText(b);
}

bool IsUuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // isxdigit is undefined for negative values, hence the cast.
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

std::string RandomToken(size_t bytes) {
  std::string raw(bytes, '\0');
  // The default 32 bytes encode to 43 characters.
  randombytes_buf(raw.data(), raw.size());
  return Base64UrlEncode(raw);
}

std::string Sha256Hex(std::string_view text) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  return std::string(hex.data(), hex.size() - 1);
}

}  // namespace tendalia
