/*
 * Reads minisign keys and signatures from text and checks a file against them with libsodium. Both
 * parsers first pass their input through `file_text`, which undoes an optional outer Base64 layer,
 * then check line count, decoded length and algorithm letters before copying bytes into fixed
 * arrays. `verify_minisign_file` takes those parsed values and checks the key id, the file's
 * signature and finally the signature over the trusted comment. Returning normally is the only
 * sign of success, so a caller must not swallow `SignatureError`.
 */
#include "minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace tendalia::host {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// `sodium_init` answers 1 when the library is already running, so only a negative result is a
// failure and repeated calls do no harm.
void ensure_sodium() {
  if (sodium_init() < 0) throw SignatureError("the signature library could not start");
}

// The result points into the caller's text and must not outlive it. Text made only of blanks gives
// an empty view.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::vector<unsigned char> base64_decode(std::string_view text) {
  // Four Base64 characters carry three bytes, so this is always large enough: 56 characters
  // reserve 45 bytes for the 42 they hold, and `size` trims the rest.
  std::vector<unsigned char> out(text.size() * 3 / 4 + 3);
  std::size_t size = 0;
  const char* end = nullptr;
  // Because `end` is passed, libsodium stops at the first foreign character without reporting an
  // error. Comparing `end` with the end of the text is what rejects trailing garbage.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &size, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    throw SignatureError("invalid Base64 text");
  }
  out.resize(size);
  return out;
}

// Files are passed around as their Base64 so they fit in one line of a setting or a JSON field.
std::string file_text(std::string_view text) {
  text = trim(text);
  if (text.starts_with(kUntrustedPrefix)) return std::string(text);
  const auto decoded = base64_decode(text);
  std::string decoded_text(decoded.begin(), decoded.end());
  // A bare key line is valid Base64 too, but what it decodes to does not begin with the comment
  // prefix. In that case the text is returned as it came, for the caller to decode.
  if (!trim(decoded_text).starts_with(kUntrustedPrefix)) return std::string(text);
  return decoded_text;
}

// A final newline adds no empty line, but blank lines in between are kept: "a\r\nb\n" gives "a"
// and "b". The views share the storage of `text`.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Nothing is bounds-checked here: the caller must already know that `bytes` holds at least
// `offset` + N elements.
template <std::size_t N>
void copy_to(std::array<unsigned char, N>& target, const std::vector<unsigned char>& bytes, std::size_t offset) {
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), N, target.begin());
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::unique_ptr<std::FILE, FileCloser> open_package(const std::filesystem::path& file) {
  std::unique_ptr<std::FILE, FileCloser> stream(std::fopen(file.c_str(), "rb"));
  if (!stream) throw SignatureError("cannot read the package to check its signature");
  return stream;
}

}  // namespace

MinisignPublicKey parse_minisign_public_key(std::string_view text) {
  ensure_sodium();
  // Owns the characters that `key_line` and `lines` point into, so it has to live until the key is
  // decoded.
  const std::string whole = file_text(text);
  std::string_view key_line = trim(whole);
  if (key_line.starts_with(kUntrustedPrefix)) {
    const auto lines = lines_of(key_line);
    if (lines.size() < 2) throw SignatureError("the public key has no key line");
    key_line = trim(lines[1]);
  }
  const auto bytes = base64_decode(key_line);
  // 42 bytes are two algorithm letters, the 8-byte key id and the 32-byte key, hence the offsets 2
  // and 10 below.
  if (bytes.size() != 42 || bytes[0] != 'E' || bytes[1] != 'd')
    throw SignatureError("not a minisign Ed25519 public key");
  MinisignPublicKey key;
  copy_to(key.key_id, bytes, 2);
  copy_to(key.key, bytes, 10);
  return key;
}

MinisignSignature parse_minisign_signature(std::string_view text) {
  ensure_sodium();
  const std::string whole = file_text(text);
  const auto lines = lines_of(trim(whole));
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature, in that order. Further lines are ignored.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    throw SignatureError("not a minisign signature");
  }
  const auto bytes = base64_decode(trim(lines[1]));
  // 74 bytes are two letters, the 8-byte key id and the 64-byte signature. "Ed" signs the file
  // itself, "ED" its hash.
  if (bytes.size() != 74 || bytes[0] != 'E' || (bytes[1] != 'd' && bytes[1] != 'D')) {
    throw SignatureError("not a minisign Ed25519 signature");
  }
  MinisignSignature signature;
  signature.prehashed = bytes[1] == 'D';
  copy_to(signature.key_id, bytes, 2);
  copy_to(signature.signature, bytes, 10);
  // Not trimmed, unlike the Base64 lines: these exact bytes go into the global signature check,
  // where a lost space would make it fail.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  const auto global = base64_decode(trim(lines[3]));
  if (global.size() != 64) throw SignatureError("the signature's trusted comment is not signed");
  copy_to(signature.global_signature, global, 0);
  return signature;
}

void verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                          const std::filesystem::path& file) {
  ensure_sodium();
  // The id is only a label and proves nothing by itself. Checking it first gives a clearer error
  // before the package is read.
  if (key.key_id != signature.key_id) throw SignatureError("the package was signed with another key");

  const auto stream = open_package(file);
  std::vector<unsigned char> buffer(1 << 16);
  bool valid = false;
  if (signature.prehashed) {
    crypto_generichash_state state;
    // No key and the full 64-byte output: the digest must be the same one the signer computed, or
    // no prehashed signature would match.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    while (const auto read = std::fread(buffer.data(), 1, buffer.size(), stream.get())) {
      crypto_generichash_update(&state, buffer.data(), read);
    }
    // `fread` returns 0 both at the end and on an error, so without this a read error would be
    // reported as a wrong signature.
    if (std::ferror(stream.get())) throw SignatureError("cannot read the package to check its signature");
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    valid = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) == 0;
  } else {
    // The one-shot verification needs the message in one piece, so this form holds the whole
    // package in memory, while the prehashed one needs just the 64 KiB buffer.
    std::vector<unsigned char> message;
    while (const auto read = std::fread(buffer.data(), 1, buffer.size(), stream.get())) {
      message.insert(message.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(read));
    }
    if (std::ferror(stream.get())) throw SignatureError("cannot read the package to check its signature");
    valid =
        crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(), key.key.data()) == 0;
  }
  if (!valid) throw SignatureError("the package does not match its signature");

  // The global signature covers the 64 signature bytes followed by the comment, 78 bytes for
  // "tendalia 0.2.6". This ties the comment to this signature, so one taken from another release
  // does not fit.
  std::vector<unsigned char> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0) {
    throw SignatureError("the signature's trusted comment was altered");
  }
}

}  // namespace tendalia::host
