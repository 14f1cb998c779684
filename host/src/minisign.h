// Checks update packages against a minisign public key (Ed25519, plain or BLAKE2b-prehashed, with
// the trusted comment's global signature), so a package is installed only if the holder of the
// release key signed exactly these bytes.
#pragma once

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tendalia::host {

class SignatureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MinisignPublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// Accepts the public-key file's text, the Base64 of that text (the form the build setting and the
// feed use), or the bare key line. Throws SignatureError.
MinisignPublicKey parse_minisign_public_key(std::string_view text);

// Accepts a signature file's text or its Base64. Throws SignatureError.
MinisignSignature parse_minisign_signature(std::string_view text);

// Throws SignatureError unless `file` carries a valid signature by `key`.
void verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                          const std::filesystem::path& file);

}  // namespace tendalia::host
